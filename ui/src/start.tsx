// The application: React renders it into the page's root, over the loading screen that
// index.html holds.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { installDesktopPage } from "./desktop_page";
import { TooltipLayer } from "./ui/TooltipLayer";

installDesktopPage(window);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
      <TooltipLayer />
    </StrictMode>,
  );
}
