#pragma once
// The background colours the windows give a control to show a state (a mass
// list box grey while empty, lime once a list was read), with the original
// platform's colour names.

#include <QColor>
#include <QPalette>
#include <QWidget>

inline const QColor clAppWorkSpace(0xAB, 0xAB, 0xAB);
inline const QColor clLimeColour(0x00, 0xFF, 0x00);
inline const QColor clInactiveBorder(0xF4, 0xF7, 0xFC);

// Sets the colour a box or edit fills its face with.
inline void SetControlColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
}

inline QColor ControlColour(const QWidget* w) { return w->palette().color(QPalette::Base); }

// An edit in use is white (clWindow), one switched off clInactiveBorder.
inline void SetEditColour(QWidget* edit, bool active)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, active ? QColor(Qt::white) : clInactiveBorder);
    edit->setPalette(p);
}

// A group's caption is black while the group is in use, clAppWorkSpace
// while it is switched off.
inline void SetGroupFont(QWidget* group, bool active)
{
    QPalette p = group->palette();
    p.setColor(QPalette::WindowText, active ? QColor(Qt::black) : clAppWorkSpace);
    group->setPalette(p);
}
