// The open-source notices of the packages this page is built from. The build fills the
// value in; the About dialog loads this module only when the notices are opened.
import type { OpenSourceNotices } from "../../build/notices";

declare const __OPEN_SOURCE_NOTICES__: OpenSourceNotices;

export default __OPEN_SOURCE_NOTICES__;
