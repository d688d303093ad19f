import { useEffect, useState } from 'react';
import { GetClaimHistoryFile } from '../lib/bridge';
import type { ClaimHistoryFileReply } from '../lib/types';

/**
 * What the backend's start did with the history's file. It is settled once the program has
 * started, so the page asks once; a failed call leaves it unknown and says nothing.
 */
export function useHistoryFile(): ClaimHistoryFileReply | null {
  const [file, setFile] = useState<ClaimHistoryFileReply | null>(null);
  useEffect(() => {
    let live = true;
    GetClaimHistoryFile().then(
      (reply) => {
        if (live && reply?.Success) setFile(reply);
      },
      (e: unknown) => console.error('获取历史记录文件失败:', e),
    );
    return () => {
      live = false;
    };
  }, []);
  return file;
}
