// The progress bar: filled to a percentage when one is known, else a sliding bar.
export function Progress({ percent }: { percent?: number | null }) {
  const known = percent !== undefined && percent !== null;
  return (
    <div
      className={known ? "progress" : "progress indeterminate"}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      {...(known ? { "aria-valuenow": percent } : {})}
    >
      <span style={known ? { width: `${percent}%` } : undefined} />
    </div>
  );
}
