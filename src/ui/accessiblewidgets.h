#pragma once

// How Brevanto's own windows are described to assistive technology where Qt's description falls short on
// Linux: a plain top-level widget is exposed as a filler rather than a window, and a combo box is named only by
// its current choice, whatever name it was given.
namespace brevanto::AccessibleWidgets {

// Installs the descriptions for every widget whose description has not been asked for yet; once per process,
// later calls do nothing. From then on a plain top-level widget is a window (or a dialog) and a combo box with
// an accessible name carries that name, its current choice being its value.
void install();

} // namespace brevanto::AccessibleWidgets
