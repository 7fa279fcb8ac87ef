// Screen tests share a small machine with the backend's tests, where a render can take
// seconds; waiting for an element says nothing about the page before this much time.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
