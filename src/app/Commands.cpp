/*
 * Keeps the menu action or button of each command and connects it to the code that carries it out.
 * Controls are added first, then bound or claimed once each, and disableUnbound finally greys out
 * the rest. Wiring mistakes are collected in faults_ and do not stop the program.
 */
#include "app/Commands.h"

#include <QAction>
#include <QPushButton>

namespace torvelle {

CommandRegistry::CommandRegistry(QObject* parent) : QObject(parent) {}

void CommandRegistry::add(Command command, QAction* action) {
    controls_[std::size_t(command)] = action;
}

void CommandRegistry::add(Command command, QPushButton* button) {
    controls_[std::size_t(command)] = button;
}

// The cast gives null when the command has no control or its control is a button, so callers can
// tell the two kinds apart by trying both.
QAction* CommandRegistry::action(Command command) const {
    return qobject_cast<QAction*>(control(command));
}

QPushButton* CommandRegistry::button(Command command) const {
    return qobject_cast<QPushButton*>(control(command));
}

// Both checks come before any change, so a refused command keeps its state and its first handler.
// Success enables the control and clears the tooltip disableUnbound may have set.
bool CommandRegistry::take(Command command) {
    const QLatin1String name(InfoOf(command).objectName);
    if (!control(command)) {
        faults_ << QStringLiteral("The command %1 has no control").arg(name);
        return false;
    }
    if (isBound(command)) {
        faults_ << QStringLiteral("The command %1 is taken twice").arg(name);
        return false;
    }
    bound_[std::size_t(command)] = true;
    if (QAction* act = action(command)) {
        act->setEnabled(true);
        act->setToolTip(QString());
    } else if (QPushButton* btn = button(command)) {
        btn->setEnabled(true);
        btn->setToolTip(QString());
    }
    return true;
}

void CommandRegistry::bind(Command command, QObject* receiver, std::function<void()> handler) {
    if (!take(command))
        return;
    // The lambda drops the checked flag that both signals carry. With receiver as context, the
    // connection ends when receiver is destroyed.
    if (QAction* act = action(command))
        connect(act, &QAction::triggered, receiver, [handler] { handler(); });
    else if (QPushButton* btn = button(command))
        connect(btn, &QPushButton::clicked, receiver, [handler] { handler(); });
}

QPushButton* CommandRegistry::claimButton(Command command) {
    if (!button(command)) {
        faults_ << QStringLiteral("The command %1 is no button")
                       .arg(QLatin1String(InfoOf(command).objectName));
        return nullptr;
    }
    // Marks the button as taken but connects nothing: the caller wires its signals itself.
    return take(command) ? button(command) : nullptr;
}

// Call it after the binding is done, since whatever is still unbound at this moment is disabled. A
// command without a control is noted as a fault and the loop goes on.
void CommandRegistry::disableUnbound(const QString& notAvailableYet) {
    for (Command command : unbound()) {
        if (!control(command))
            faults_ << QStringLiteral("The command %1 has no control")
                           .arg(QLatin1String(InfoOf(command).objectName));
        if (QAction* act = action(command)) {
            act->setEnabled(false);
            act->setToolTip(notAvailableYet);
        } else if (QPushButton* btn = button(command)) {
            btn->setEnabled(false);
            btn->setToolTip(notAvailableYet);
        }
    }
}

QList<Command> CommandRegistry::unbound() const {
    QList<Command> commands;
    for (int i = 0; i < kCommandCount; ++i)
        if (!bound_[std::size_t(i)])
            commands << Command(i);
    return commands;
}

} // namespace torvelle
