/*
 * Gives assistive technology a view of the keyboard control. A factory, installed once, answers
 * for the control with a group interface. The group's children are per-key button interfaces,
 * created only when first asked for and registered with Qt under ids kept by note. Children are
 * numbered from the control's first shown key. Each key interface holds a QPointer to the control,
 * so once the control is gone it reports itself invalid, invisible and without a window.
 * NotifyKeyFocus and NotifyKeyPressed reach the group only while accessibility is active and post
 * events only for shown keys. The group deletes every key interface it registered when it is
 * destroyed.
 */
#include "keyboard/keyboard_accessible.h"

#include "keyboard/keyboard_control.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <map>

namespace {

QString KeyName(int note) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(NoteName(note))).arg(note);
}

// One key: a push button without an object of its own, living as long as the control's
// interface.
class CKeyAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CKeyAccessible(CKeyboardControl* control, int note) : m_control(control), m_note(note) {}

    // A key scrolled out of the shown range turns invalid but is not deleted; it comes back to
    // life when scrolled in again.
    bool isValid() const override { return m_control && m_control->Layout().IsShown(m_note); }
    // With no object, Qt cannot tie this interface's lifetime to a QObject, so it lives until the
    // group deletes it by its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_control ? m_control->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return m_control ? QAccessible::queryAccessibleInterface(m_control) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return KeyName(m_note);
        if (t == QAccessible::Description)
            return IsBlackKey(m_note) ? QStringLiteral("black key") : QStringLiteral("white key");
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_control)
            return {};
        // KeyRect is in widget coordinates and accessible rects are on screen, so the corner is
        // mapped to global; a hidden key keeps its empty size.
        const QRect r = m_control->KeyRect(m_note);
        return QRect(m_control->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!m_control || !m_control->Layout().IsShown(m_note)) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        // Focused only while the control itself has keyboard focus and this note is its focus key,
        // so an unfocused control reports no focused key.
        s.focused = m_control->hasFocus() && m_control->GetFocusKey() == m_note;
        s.pressed = m_control->State().IsPressed(m_note);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Any other action name is ignored, as is a press after the control is gone; PressKey
        // sounds the note briefly and lets it go on a timer.
        if (name == pressAction() && m_control)
            m_control->PressKey(m_note);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<CKeyboardControl> m_control;
    int m_note;
};

// The control: a group whose children are the keys shown, lowest first.
class CKeyboardAccessible final : public QAccessibleWidget {
public:
    explicit CKeyboardAccessible(CKeyboardControl* control)
        : QAccessibleWidget(control, QAccessible::Grouping) {}
    ~CKeyboardAccessible() override {
        for (const auto& [note, id] : m_keys)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Index 0 is the first shown key, so with a first key of 36, index 5 is note 41.
    int childCount() const override { return Control()->GetKeyCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        return Key(Control()->GetFirstKey() + index);
    }
    // A linear scan over every key created so far; a created key that is no longer shown answers
    // -1 rather than an index outside the range.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [note, id] : m_keys)
            if (QAccessible::accessibleInterface(id) == child && Control()->Layout().IsShown(note))
                return note - Control()->GetFirstKey();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Qt passes screen coordinates, so they are mapped back into the control before the hit
        // test.
        const BYTE note = Control()->HitTest(Control()->mapFromGlobal(QPoint(x, y)));
        return note == NO_KEY ? nullptr : Key(note);
    }
    QAccessibleInterface* focusChild() const override {
        if (!Control()->hasFocus() || !Control()->Layout().IsShown(Control()->GetFocusKey()))
            return nullptr;
        return Key(Control()->GetFocusKey());
    }

    // Reuses the registered interface while Qt still knows its id; if Qt no longer does, a new one
    // is made and its id replaces the stale one. The map is mutable because const child() creates
    // keys on demand.
    QAccessibleInterface* Key(int note) const {
        auto it = m_keys.find(note);
        if (it != m_keys.end())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second))
                return iface;
        auto* iface = new CKeyAccessible(Control(), note);
        m_keys[note] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }

private:
    CKeyboardControl* Control() const { return static_cast<CKeyboardControl*>(widget()); }

    // Note to Qt id; lookups go through Qt so an interface Qt has already deleted is never handed
    // out.
    mutable std::map<int, QAccessible::Id> m_keys;
};

QAccessibleInterface* KeyboardFactory(const QString& className, QObject* object) {
    // Matches by class name and checks for a widget; any other object gets nullptr so other
    // factories can answer for it.
    if (className == QLatin1String("CKeyboardControl") && object && object->isWidgetType())
        return new CKeyboardAccessible(static_cast<CKeyboardControl*>(object));
    return nullptr;
}

CKeyboardAccessible* ControlInterface(CKeyboardControl* control) {
    // While no assistive client is active this returns nullptr, so notifications neither create
    // interfaces nor post events.
    if (!QAccessible::isActive())
        return nullptr;
    // The cast yields nullptr if some other factory supplied the control's interface.
    return dynamic_cast<CKeyboardAccessible*>(QAccessible::queryAccessibleInterface(control));
}

} // namespace

void InstallKeyboardAccessibility() {
    // A function-local static runs its initializer once per run, so each new control calls this
    // without installing the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(&KeyboardFactory);
        return true;
    }();
    (void)installed;
}

void NotifyKeyFocus(CKeyboardControl* control, int note) {
    CKeyboardAccessible* iface = ControlInterface(control);
    if (!iface || !control->hasFocus() || !control->Layout().IsShown(note))
        return;
    QAccessibleEvent event(iface->Key(note), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void NotifyKeyPressed(CKeyboardControl* control, int note) {
    CKeyboardAccessible* iface = ControlInterface(control);
    if (!iface || !control->Layout().IsShown(note))
        return;
    // Only the pressed bit is set, meaning "pressed changed"; clients read the new value from
    // state(), so the same event serves for both a key going down and going up.
    QAccessible::State changed;
    changed.pressed = true;
    QAccessibleStateChangeEvent event(iface->Key(note), changed);
    QAccessible::updateAccessibility(&event);
}
