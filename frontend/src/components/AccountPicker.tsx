import { useEffect, useRef, useState } from 'react';
import type { Account } from '../lib/accountStorage';

interface Props {
  accounts: Account[];
  selectedId: string;
  onSelect(id: string): void;
  onDelete(id: string): void;
}

export function AccountPicker({ accounts, selectedId, onSelect, onDelete }: Props) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const selected = accounts.find((a) => a.id === selectedId);

  useEffect(() => {
    const closeOutside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, []);

  return (
    <div className="relative" ref={root}>
      <div
        role="button"
        tabIndex={0}
        aria-haspopup="listbox"
        aria-expanded={open}
        className="select select-bordered select-sm w-full cursor-pointer items-center"
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            setOpen((o) => !o);
          }
        }}
      >
        <span className="truncate">{selected ? selected.name : '选择账户'}</span>
      </div>
      {open && (
        <div
          role="listbox"
          className="absolute top-full z-50 mt-1 max-h-60 w-full overflow-y-auto rounded-lg border border-base-300 bg-base-100 shadow-lg"
        >
          {accounts.length === 0 ? (
            <div className="p-3 text-center text-sm text-base-content/50">暂无账户，请添加账户</div>
          ) : (
            accounts.map((a) => (
              <div
                key={a.id}
                role="option"
                aria-selected={a.id === selectedId}
                className={`flex cursor-pointer items-center justify-between gap-2 px-3 py-2 hover:bg-base-200 ${
                  a.id === selectedId ? 'bg-primary/10' : ''
                }`}
                onClick={() => {
                  onSelect(a.id);
                  setOpen(false);
                }}
              >
                <span className="truncate text-sm">{a.name}</span>
                <button
                  type="button"
                  className="btn btn-xs btn-error btn-circle"
                  title="删除账户"
                  onClick={(e) => {
                    e.stopPropagation();
                    onDelete(a.id);
                  }}
                >
                  ✕
                </button>
              </div>
            ))
          )}
        </div>
      )}
    </div>
  );
}
