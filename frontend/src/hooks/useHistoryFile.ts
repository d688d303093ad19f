import { useEffect, useState } from 'react';
import { GetClaimHistoryFile } from '../lib/bridge';
import type { ClaimHistoryFileReply } from '../lib/types';
import { useBridgeQuery } from './useBridgeQuery';

/**
 * What the backend's start did with the history's file. It is settled once the program has
 * started, so the page asks once; a failed call leaves it unknown and says nothing.
 */
export function useHistoryFile(): ClaimHistoryFileReply | null {
  const [file, setFile] = useState<ClaimHistoryFileReply | null>(null);
  const lookUp = useBridgeQuery();
  useEffect(() => {
    void lookUp.run(GetClaimHistoryFile, {
      answer: (reply) => {
        if (reply?.Success) setFile(reply);
      },
      logAs: '获取历史记录文件失败:',
    });
  }, [lookUp]);
  return file;
}
