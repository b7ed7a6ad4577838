#pragma once
// Enter in an edit as one event. An editable combo box hands a Return that
// its line edit did not accept to that line edit a second time, so
// `returnPressed` fires twice there; this filter takes the key press itself.

#include <functional>

class QWidget;

// Runs `handler` once for each Return or Enter pressed in `widget` (for an
// editable combo box: in the box or its line edit), and keeps the key from
// the widget and its parents (no default button fires).
void OnEnterKey(QWidget* widget, std::function<void()> handler);
