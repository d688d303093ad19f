import { KeywordBlock } from './KeywordBlock';
import { SectionDivider } from './SectionDivider';

interface Props {
  include: string[];
  exclude: string[];
  onIncludeChange(k: string[]): void;
  onExcludeChange(k: string[]): void;
}

export function KeywordFilter({ include, exclude, onIncludeChange, onExcludeChange }: Props) {
  return (
    <>
      <SectionDivider title="🔍 关键词过滤" />
      <div className="space-y-3">
        <KeywordBlock title="包含关键词" badgeClass="badge-primary" keywords={include} onChange={onIncludeChange} />
        <KeywordBlock title="排除关键词" badgeClass="badge-secondary" keywords={exclude} onChange={onExcludeChange} />
      </div>
    </>
  );
}
