import { useEffect, useMemo, useRef } from 'react';

/** What becomes of one call's outcome; each handler runs only while the call is still the newest. */
export interface QueryTake<T> {
  answer(reply: T): void;
  failure?(error: unknown): void;
  /** After the answer or the failure, as a `finally`: to end a loading state. */
  settled?(): void;
  /** Logs a failure under this text even when it is no longer the newest: a failed call is worth knowing of. */
  logAs?: string;
}

export interface BridgeQuery {
  /**
   * Starts `call` and makes every call still under way stale. The returned promise settles
   * once the outcome has been handed over (or dropped); it never rejects for the call.
   */
  run<T>(call: () => Promise<T>, take: QueryTake<T>): Promise<void>;
  /** Makes every call still under way stale, as when what they answer is gone. */
  drop(): void;
}

/**
 * Newest answer wins: of overlapping calls for the same thing, only the newest may change the
 * page, and none once the component is gone. A slow reply for an account no longer selected,
 * text no longer in the box, or tasks since stopped would otherwise show what is no longer true.
 */
export function useBridgeQuery(): BridgeQuery {
  const newest = useRef(0);
  const query = useMemo<BridgeQuery>(
    () => ({
      run<T>(call: () => Promise<T>, take: QueryTake<T>) {
        const mine = ++newest.current;
        const current = () => mine === newest.current;
        return call()
          .then(
            (reply) => {
              if (current()) take.answer(reply);
            },
            (e: unknown) => {
              if (take.logAs !== undefined) console.error(take.logAs, e);
              if (current()) take.failure?.(e);
            },
          )
          .finally(() => {
            if (current()) take.settled?.();
          });
      },
      drop() {
        ++newest.current;
      },
    }),
    [],
  );
  useEffect(() => query.drop, [query]);
  return query;
}
