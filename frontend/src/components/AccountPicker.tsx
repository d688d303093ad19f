import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import type { Account } from '../lib/accountStorage';
import { ConfirmDialog } from './ConfirmDialog';

interface Props {
  accounts: Account[];
  selectedId: string;
  onSelect(id: string): void;
  onDelete(id: string): void;
}

// Every row of the list box and of the delete column is this high, so each
// delete button stands beside the option it belongs to.
const ROW = 'flex h-9 items-center';

/**
 * A list box: the options hold only the account names (a button inside an
 * option is not reachable as itself), with the keyboard of a native select:
 * arrows move, Home/End jump, Enter or Space choose, Escape closes. The delete
 * buttons form a column of their own beside the options, each named after its account.
 * A deletion cannot be undone (the cookie is gone with it), so it asks first.
 */
export function AccountPicker({ accounts, selectedId, onSelect, onDelete }: Props) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [doomed, setDoomed] = useState<Account | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const listbox = useRef<HTMLUListElement>(null);
  const trigger = useRef<HTMLDivElement>(null);
  const baseId = useId();
  const selected = accounts.find((a) => a.id === selectedId);
  const optionId = (i: number) => `${baseId}-option-${i}`;

  useEffect(() => {
    const closeOutside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, []);

  const openList = () => {
    setActive(
      Math.max(
        0,
        accounts.findIndex((a) => a.id === selectedId),
      ),
    );
    setOpen(true);
  };

  // Focus follows the list open, so the arrows act on it at once.
  useEffect(() => {
    if (open) listbox.current?.focus();
  }, [open]);

  const choose = (id: string) => {
    onSelect(id);
    setOpen(false);
    trigger.current?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ' || e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (open) setOpen(false);
      else openList();
    }
  };

  const onListKey = (e: KeyboardEvent) => {
    const last = accounts.length - 1;
    const moves: Record<string, () => number> = {
      ArrowDown: () => Math.min(last, active + 1),
      ArrowUp: () => Math.max(0, active - 1),
      Home: () => 0,
      End: () => last,
    };
    if (moves[e.key]) {
      e.preventDefault();
      const next = moves[e.key]();
      setActive(next);
      document.getElementById(optionId(next))?.scrollIntoView?.({ block: 'nearest' });
    } else if ((e.key === 'Enter' || e.key === ' ') && accounts[active]) {
      e.preventDefault();
      choose(accounts[active].id);
    } else if (e.key === 'Escape' || e.key === 'Tab') {
      setOpen(false);
      if (e.key === 'Escape') trigger.current?.focus();
    }
  };

  return (
    <div className="relative" ref={root}>
      <div
        ref={trigger}
        role="button"
        tabIndex={0}
        aria-haspopup="listbox"
        aria-expanded={open}
        className="select select-bordered select-sm w-full cursor-pointer items-center"
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onTriggerKey}
      >
        <span className="truncate">{selected ? selected.name : '选择账户'}</span>
      </div>
      {open && (
        <div className="absolute top-full z-50 mt-1 max-h-60 w-full overflow-y-auto rounded-lg border border-base-300 bg-base-100 shadow-lg">
          {accounts.length === 0 ? (
            <div className="p-3 text-center text-sm text-base-content/60">暂无账户，请添加账户</div>
          ) : (
            <div className="flex">
              <ul
                ref={listbox}
                role="listbox"
                tabIndex={-1}
                aria-label="账户"
                aria-activedescendant={optionId(active)}
                className="min-w-0 flex-1 outline-none"
                onKeyDown={onListKey}
              >
                {accounts.map((a, i) => (
                  <li
                    key={a.id}
                    id={optionId(i)}
                    role="option"
                    aria-selected={a.id === selectedId}
                    className={`${ROW} cursor-pointer px-3 hover:bg-base-200 ${
                      a.id === selectedId ? 'bg-primary/10' : ''
                    } ${i === active ? 'ring-1 ring-inset ring-primary' : ''}`}
                    onClick={() => choose(a.id)}
                    onKeyDown={onListKey}
                    onMouseEnter={() => setActive(i)}
                  >
                    <span className="truncate text-sm">{a.name}</span>
                  </li>
                ))}
              </ul>
              <div className="flex flex-col pr-2">
                {accounts.map((a) => (
                  <div key={a.id} className={ROW}>
                    <button
                      type="button"
                      className="btn btn-xs btn-error btn-circle"
                      title="删除账户"
                      aria-label={`删除账户 ${a.name}`}
                      onClick={() => setDoomed(a)}
                    >
                      ✕
                    </button>
                  </div>
                ))}
              </div>
            </div>
          )}
        </div>
      )}
      {doomed && (
        <ConfirmDialog
          title="删除账户"
          message={`确定删除账户 "${doomed.name}" 吗？删除后要重新粘贴它的 Cookie 才能再添加；已启动的任务会继续运行。`}
          confirmLabel="删除"
          onConfirm={() => {
            setDoomed(null);
            onDelete(doomed.id);
          }}
          onCancel={() => setDoomed(null)}
        />
      )}
    </div>
  );
}
