/** Stands in for a screen that is not built yet, so routes, boundaries and keep-mounted hosting work. */
export function PlaceholderPage({ title, testId }: { title: string; testId: string }) {
  return (
    <div className="placeholder-page" data-testid={testId}>
      <h1>{title}</h1>
      <p>This screen is on its way.</p>
    </div>
  );
}
