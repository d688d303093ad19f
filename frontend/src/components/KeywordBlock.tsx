import { useState } from 'react';
import { showNotice } from '../lib/notices';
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
    // A second copy filters nothing more; the box is cleared either way.
    if (keywords.includes(keyword)) showNotice(`关键词 "${keyword}" 已在列表中`, 'info');
    else onChange([...keywords, keyword]);
    setText('');
  };

  return (
    <div>
      <div className="text-sm font-medium">{title}</div>
      {keywords.length > 0 && (
        <div className="my-2 flex flex-wrap gap-1">
          {keywords.map((k, i) => (
            // A long keyword is cut to the row's width (whole in the tooltip): the
            // badge has a fixed height, and wrapped text would spill over the row above.
            <span key={`${i}-${k}`} className={`badge ${badgeClass} max-w-full gap-1`}>
              <span className="min-w-0 truncate" title={k}>
                {k}
              </span>
              <button
                type="button"
                className="btn btn-ghost btn-xs h-4 min-h-0 w-4 shrink-0 p-0"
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
