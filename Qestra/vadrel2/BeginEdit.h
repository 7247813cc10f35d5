#pragma once
#include <cstdint>
#include <vector>

// Turning a page's analysed galleys into the engine's editable text boxes,
// which find, replace and translation work on.
namespace kyv::Qestra {

struct YZVPage;
struct XQVisual;

// Converts the page once: analyses it when needed, then builds one engine
// text box per galley from its paragraphs, line by line, each paragraph
// closed by a paragraph mark. *galley_count gets the number of boxes.
// A page already converted is left alone. 0 or the error code.
int yzvBeginEdit(YZVPage* page, int32_t* galley_count);

// The engine text boxes Begin Edit made for the page, in galley order;
// empty before Begin Edit.
const std::vector<XQVisual*>& yzvPageTextBoxes(const YZVPage* page);

}  // namespace kyv::Qestra
