#include "tools/sandbox/sandbox_items.h"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <span>
#include <vector>

#include "tools/sandbox/catalogue.h"

namespace quorvane::fake {
namespace {

// Topics per subject id (index 0 unused), so that briefs read like real work.
const std::array<std::vector<std::string_view>, 10> kTopics{{
    {},
    {"古诗词鉴赏《静夜思》", "记叙文阅读理解", "文言文实词辨析", "病句修改", "作文审题立意",
     "修辞手法判断"},
    {"一元二次方程求根", "分数加减混合运算", "三角形面积计算", "函数单调性判断", "概率初步：掷骰子",
     "鸡兔同笼应用题"},
    {"一般过去时语法填空", "完形填空：校园生活", "阅读理解：环境保护", "书面表达：我的假期",
     "定语从句辨析"},
    {"牛顿第二定律计算", "串并联电路分析", "浮力实验探究", "凸透镜成像规律"},
    {"化学方程式配平", "酸碱中和反应", "物质的量计算", "氧化还原反应判断"},
    {"细胞结构识图", "孟德尔遗传规律", "光合作用过程", "生态系统能量流动"},
    {"辛亥革命的历史意义", "丝绸之路的影响", "工业革命与社会变迁", "秦朝统一措施"},
    {"等高线地形图判读", "气候类型判断", "洋流分布规律", "城市区位因素"},
    {"宪法的基本原则", "市场经济的特点", "公民的权利与义务", "文化传承与创新"},
}};

constexpr std::array<std::int64_t, 3> kPrimarySubjects{1, 2, 3};

template <typename T>
const T& pick(std::mt19937_64& random, std::span<const T> choices) {
  std::uniform_int_distribution<std::size_t> index(0, choices.size() - 1);
  return choices[index(random)];
}

}  // namespace

std::string formatLocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

SandboxItemMaker::SandboxItemMaker(std::uint64_t seed) : random_(seed) {}

Item SandboxItemMaker::make(std::string_view taskType,
                            std::chrono::system_clock::time_point dispatch) {
  // A third of the items carry the first option of every label group, which is
  // what the page selects by default: a newcomer who starts a task without
  // choosing anything sees claims within seconds instead of minutes.
  const bool firstOptions = std::bernoulli_distribution(1.0 / 3.0)(random_);
  const Option& step = firstOptions ? kSteps[0] : pick<Option>(random_, kSteps);
  std::int64_t subjectId = 0;
  if (firstOptions) {
    subjectId = kSubjects[0].id;
  } else if (step.id == 1) {
    subjectId = pick<std::int64_t>(random_, kPrimarySubjects);
  } else {
    subjectId = pick<Option>(random_, kSubjects).id;
  }
  const Option& subject = kSubjects[static_cast<std::size_t>(subjectId - 1)];
  const Option& clueType = firstOptions ? kClueTypes[0] : pick<Option>(random_, kClueTypes);
  const std::string_view topic =
      pick<std::string_view>(random_, kTopics[static_cast<std::size_t>(subjectId)]);
  std::uniform_int_distribution<int> minutesBefore(5, 240);
  std::uniform_int_distribution<int> number(1, 40);

  Item item;
  item.taskID = nextTaskId_++;
  item.clueID = nextClueId_++;
  const std::string_view work = taskType == kProduceTask ? "制作" : "审核";
  item.brief =
      fmt::format("{}{}{}：{}（第{}题）", step.name, subject.name, work, topic, number(random_));
  item.step = step.id;
  item.stepName = step.name;
  item.subject = subject.id;
  item.subjectName = subject.name;
  item.clueType = clueType.id;
  item.clueTypeName = clueType.name;
  item.state = kStateWaiting.id;
  item.stateName = kStateWaiting.name;
  item.dispatchTime = formatLocalTime(dispatch);
  item.createTime = formatLocalTime(dispatch - std::chrono::minutes(minutesBefore(random_)));
  return item;
}

UserProfile sandboxUser() {
  return UserProfile{
      .userName = "演示教研员",
      .avatar = "https://static.quorvane.example/avatars/demo-worker.png",
      .roleNames = {"审核员", "生产员"},
      .roleLinks = {"/edushop/question/audittask", "/edushop/question/producetask"},
  };
}

}  // namespace quorvane::fake
