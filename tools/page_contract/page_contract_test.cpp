#include "tools/page_contract/page_contract.h"

#include <gtest/gtest.h>
