// A drop container: a page, the new-page zone, the Dock row, the folder view or one of its
// pages. It registers its element for the drag, and draws again only when the pointer comes
// onto it or leaves it; its children come from its owner and do not draw again then.
import type { ReactNode } from "react";

import type { DropTarget } from "./drop_rules";
import { useDropContainer, useOutlined } from "./drag_view";

export interface DropContainerProps {
  /** What a drop on the container itself means; none for the Dock, which takes drops only
   * on its cells. */
  target: DropTarget | null;
  /** Tells a container without a target apart from the others. */
  name?: string;
  element?: "section" | "div";
  className: string;
  label?: string;
  /** Outlined also while this holds (a folder page while the whole folder view is the
   * target). */
  outlined?: boolean;
  children: ReactNode;
}

export function DropContainer(props: DropContainerProps) {
  const { target, name, element: Element = "section", className, label, outlined = false, children } = props;
  const register = useDropContainer(target, name);
  const hovered = useOutlined(target);
  return (
    <Element ref={register} className={hovered || outlined ? `${className} outlined` : className} aria-label={label}>
      {children}
    </Element>
  );
}
