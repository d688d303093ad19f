export function SectionDivider({ title }: { title: string }) {
  return <div className="divider my-2 text-sm">{title}</div>;
}
