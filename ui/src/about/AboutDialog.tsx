// About: the product, its version, links to its web site and the open-source notices,
// which are loaded only when asked for.
import { useEffect, useId, useRef, useState } from "react";

import type { OpenSourceNotices } from "../../build/notices";
import { backend, type SitePage } from "../backend";
import { Dialog } from "../ui/Dialog";
import { SearchField } from "../ui/SearchField";
import { groupTitle, matchingGroups } from "./notices_search";

export const SITE_PAGE_LINKS: readonly (readonly [SitePage, string])[] = [
  ["home", "Website"],
  ["support", "Support"],
  ["privacy", "Privacy"],
  ["terms", "Terms"],
  ["refunds", "Refunds"],
];

function Notices() {
  const [notices, setNotices] = useState<OpenSourceNotices | null>(null);
  const [search, setSearch] = useState("");

  useEffect(() => {
    let shown = true;
    // The module loader fetches the notices once for the life of the page.
    import("./licenses").then(
      (module) => shown && setNotices(module.default),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <section className="notices" aria-label="Open-source licenses">
      <h3>Open-source licenses</h3>
      <p>
        Vellumtide is built with {notices ? notices.count : "these"} open-source packages. Their authors' notices follow.
      </p>
      <SearchField label="Search packages" value={search} onSearch={setSearch} />
      {notices === null ? (
        <p role="status">Loading…</p>
      ) : (
        <NoticeList notices={notices} search={search} />
      )}
    </section>
  );
}

function NoticeList({ notices, search }: { notices: OpenSourceNotices; search: string }) {
  const groups = matchingGroups(notices.groups, search);
  if (groups.length === 0) return <p>No packages match.</p>;
  return (
    <div>
      {groups.map((group) => (
        <details key={groupTitle(group)}>
          <summary>
            {groupTitle(group)} · <span className="muted">{group.packages[0]?.license}</span>
          </summary>
          <pre>{group.text}</pre>
        </details>
      ))}
    </div>
  );
}

export function AboutDialog({ onClose }: { onClose: () => void }) {
  const [version, setVersion] = useState("");
  const [showNotices, setShowNotices] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);
  const titleId = useId();

  useEffect(() => {
    let shown = true;
    backend.appVersion().then(
      (answer) => shown && setVersion(answer),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <Dialog labelledBy={titleId} onCancel={onClose} initialFocus={closeButton} className="about">
      <h2 id={titleId}>
        Vellumtide{version && <span className="muted"> {version}</span>}
      </h2>
      <p>Organize your iPhone Home Screen on your PC.</p>
      <div className="site-links">
        {SITE_PAGE_LINKS.map(([page, label]) => (
          <button key={page} className="link" type="button" onClick={() => void backend.openSitePage(page).catch(() => {})}>
            {label}
          </button>
        ))}
      </div>
      {showNotices ? (
        <Notices />
      ) : (
        <button className="btn" type="button" onClick={() => setShowNotices(true)}>
          Open-source licenses
        </button>
      )}
      <div className="dialog-actions">
        <button ref={closeButton} className="btn primary" type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
