#pragma once

#include <webkit2/webkit2.h>

namespace desktop {

// Testing programs only: when QUILLFEN_TEST_IME is set, the web view gets a scripted input
// method, so that tests can compose text as a real one would. F9 turns composing on and off;
// while on, letters build the preedit, Return commits it (converted by the table in
// QUILLFEN_TEST_IME, "reading=text" pairs separated by commas), Escape cancels it.
void install_test_input_method(WebKitWebView* view);

}  // namespace desktop
