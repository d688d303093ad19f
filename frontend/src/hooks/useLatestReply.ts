import { useMemo, useRef } from 'react';

export interface LatestReply {
  /** Starts a call; the returned check stays true until a later call starts or `drop` is called. */
  begin(): () => boolean;
  /** Makes every reply still under way stale, as when what they answer is gone. */
  drop(): void;
}

/**
 * Latest reply wins: of overlapping calls for the same thing, only the newest
 * may change the page. A slow reply for an account no longer selected, text no
 * longer in the box, or tasks since stopped would otherwise show what is no
 * longer true.
 */
export function useLatestReply(): LatestReply {
  const seq = useRef(0);
  return useMemo(
    () => ({
      begin() {
        const mine = ++seq.current;
        return () => mine === seq.current;
      },
      drop() {
        ++seq.current;
      },
    }),
    [],
  );
}
