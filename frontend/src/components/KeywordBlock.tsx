import { useState } from 'react';
import { CrossIcon } from './icons';

interface Props {
  title: string;
  badgeClass: 'badge-primary' | 'badge-secondary';
  keywords: string[];
  onChange(keywords: string[]): void;
}

export function KeywordBlock({ title, badgeClass, keywords, onChange }: Props) {
  const [text, setText] = useState('');

  const add = () => {
    const keyword = text.trim();
    if (keyword === '') return;
    onChange([...keywords, keyword]);
    setText('');
  };

  return (
    <div>
      <div className="text-sm font-medium">{title}</div>
      {keywords.length > 0 && (
        <div className="my-2 flex flex-wrap gap-1">
          {keywords.map((k, i) => (
            // The same keyword may be listed twice; a position removes exactly one.
            <span key={`${i}-${k}`} className={`badge ${badgeClass} gap-1`}>
              {k}
              <button
                type="button"
                className="btn btn-ghost btn-xs h-4 min-h-0 w-4 p-0"
                aria-label={`删除 ${k}`}
                onClick={() => onChange(keywords.filter((_, j) => j !== i))}
              >
                <CrossIcon className="h-3 w-3" />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="join mt-1 w-full">
        <input
          type="text"
          aria-label={title}
          className="input input-bordered input-sm join-item w-full"
          placeholder="输入关键词，按回车添加"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
              e.preventDefault();
              add();
            }
          }}
        />
        <button type="button" className="btn btn-sm join-item" onClick={add}>
          添加
        </button>
      </div>
    </div>
  );
}
