// Captions that must fit a control of fixed size whatever the language.
#pragma once

class QPushButton;

namespace vistrel::ui {

// Makes a push button's caption fit its size: on one line when it can; else broken at the space that
// gives the shortest two lines, when the button is tall enough for two; else in a smaller font. A
// caption set earlier with a line break is measured as one line again, so the call may be repeated
// after every change of text.
void FitButtonCaption(QPushButton& button);

} // namespace vistrel::ui
