/** What a field accepts, beside or under it, while its value would be refused at start. */
export function FieldProblem({
  id,
  text,
  className = '',
}: {
  id: string;
  text: string | undefined;
  className?: string;
}) {
  if (!text) return null;
  return (
    <p id={id} className={`text-xs text-error ${className}`} data-testid="field-problem">
      {text}
    </p>
  );
}
