#pragma once

#include <QString>
#include <cstddef>

class QWidget;

namespace velmora {

// What a screen reader finds of window: its children that show, and none that are hidden (the
// output field, the main menu with every entry hidden), so that its navigation reaches only what
// a sighted user sees.
void exposeOnlyWhatShows(QWidget* window);

// What is said after a run: the scheme, the characters tagged and whether the clipboard took them.
QString runAnnouncement(const QString& scheme, std::size_t characters);

} // namespace velmora
