// A file dropped on the window must never replace the page: the drop is refused here, and
// the shell's navigation rules refuse anything that still tries to leave the app.
(() => {
  "use strict";
  const refuse = (event) => {
    if (event.dataTransfer && event.dataTransfer.types.includes("Files")) event.preventDefault();
  };
  window.addEventListener("dragover", refuse);
  window.addEventListener("drop", refuse);
})();
