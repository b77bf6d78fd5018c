#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace velmora {

// The executable's file name without its folder, cut before its first '.', every character after
// the first in lower case: "/usr/bin/MyTags.Tool" gives "Mytags".
QString applicationTitle(const QString& executablePath);

// The title of this process, from QCoreApplication::applicationFilePath().
QString applicationTitle();

// The one place where an error that escaped a command is reported: a modal box with the critical
// icon, an OK button, the application title and the error's message.
void ShowException(const std::exception& error, QWidget* parent);

// Runs a command handler; an error escaping it goes to ShowException and goes no further, so it
// never unwinds through the toolkit's own frames.
void runHandler(QWidget* parent, const std::function<void()>& handler);

// The simple message box: application title, no icon, one OK button that Enter and Escape both
// press; every carriage return begins a new line.
void ShowMessage(const QString& text, QWidget* parent);

} // namespace velmora
