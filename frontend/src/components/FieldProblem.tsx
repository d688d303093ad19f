/** What a field accepts, under it, while its value would be refused at start. */
export function FieldProblem({ id, text }: { id: string; text: string | undefined }) {
  if (!text) return null;
  return (
    <p id={id} className="text-right text-xs text-error" data-testid="field-problem">
      {text}
    </p>
  );
}
