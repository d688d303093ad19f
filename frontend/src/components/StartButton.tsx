import { PlayCircleIcon } from './icons';

interface Props {
  starting: boolean;
  enabled: boolean;
  onStart(): void;
}

export function StartButton({ starting, enabled, onStart }: Props) {
  return (
    <button type="button" className="btn btn-primary btn-sm mt-3 w-full" disabled={!enabled} onClick={onStart}>
      {starting ? (
        <>
          <span className="loading loading-spinner loading-xs" />
          启动中...
        </>
      ) : (
        <>
          <PlayCircleIcon className="h-4 w-4" />
          🚀 启动自动认领
        </>
      )}
    </button>
  );
}
