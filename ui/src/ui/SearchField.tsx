// A search field, its label also its placeholder. It renders again only when its text
// changes: React sets an input's type anew at each render of it, and WebKit then paints the
// field again, which in the Apps list was at every edit of the layout.
import { memo } from "react";

export interface SearchFieldProps {
  label: string;
  value: string;
  /** The same function for the field's life, so that the field does not render again. */
  onSearch: (text: string) => void;
  className?: string;
}

export const SearchField = memo(function SearchField({ label, value, onSearch, className = "" }: SearchFieldProps) {
  return (
    <input
      className={`input ${className}`.trim()}
      type="search"
      placeholder={label}
      aria-label={label}
      value={value}
      onChange={(event) => onSearch(event.target.value)}
    />
  );
});
