// The application: React renders it into the page's root, over the loading screen that
// index.html holds.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { TooltipLayer } from "./ui/TooltipLayer";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
      <TooltipLayer />
    </StrictMode>,
  );
}
