import { useLayoutEffect, useRef } from 'react';

/**
 * A ref that holds the value of the latest committed render, for callbacks that
 * outlive it (timers, replies, event handlers). It is set in a layout effect,
 * before any effect or event of that render can read it, rather than during
 * rendering, which React may repeat or throw away.
 */
export function useLatest<T>(value: T) {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
