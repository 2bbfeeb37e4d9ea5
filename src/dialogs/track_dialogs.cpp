/*
 * Builds the channel, instrument and track-name dialogs and handles their OK and Cancel. Each
 * constructor fills its widgets from the caller's value, stacks them over the shared OK/Cancel row
 * and wires OK to its own OnOK, which writes the result through the caller's pointer before
 * accept(). In the instrument dialog, SelectInstrument keeps the popup's check marks, the number
 * list and the name label in step, writes the instrument pointer as choices are made and sends a
 * program change so each choice is heard. reject() sends the starting instrument again, and the
 * radio buttons store the display mode through the mode pointer.
 */
#include "dialogs/track_dialogs.h"

#include "dialogs/number_text.h"
#include "platform/report.h"
#include "song/gm_instruments.h"
#include "song/midi_event.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Longest name the edit accepts, unless the name being edited is already longer; the track name
// dialog then uses that name's length.
constexpr int kNameLimit = 31;

void PrepareDialog(QDialog* dlg, const char* caption) {
    dlg->setWindowTitle(QString::fromLatin1(caption));
    dlg->setModal(true);
    // Turns off the title bar's context help button.
    dlg->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

// OK (default) and Cancel, centred.
QHBoxLayout* ButtonRow(QDialog* dlg, QPushButton** ok) {
    // Only Cancel is wired here; OK is handed back so each dialog connects it to its own OnOK and
    // can stay open on bad input.
    auto* row = new QHBoxLayout;
    *ok = new QPushButton(QObject::tr("OK"), dlg);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), dlg);
    (*ok)->setObjectName("ok");
    cancel->setObjectName("cancel");
    (*ok)->setDefault(true);
    // Without auto-default, focusing Cancel does not take over Enter, which stays with OK.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addStretch(1);
    row->addWidget(*ok);
    row->addSpacing(12);
    row->addWidget(cancel);
    row->addStretch(1);
    return row;
}

QString InstrumentName(int n) {
    const char* name = GmInstrumentName(WORD(n));
    // A null name from the table becomes an empty label.
    return QString::fromLatin1(name ? name : "");
}

} // namespace

// ---- Channel ---------------------------------------------------------------------------------

CChannelDialog::CChannelDialog(QWidget* parent, QString* channelText, WORD instrument, HMIDIOUT hmo)
    : QDialog(parent), m_pChannelText(channelText), m_instrument(instrument), m_hMidiOut(hmo) {
    PrepareDialog(this, "Select Channel");
    auto* text = new QLabel(tr("Select the channel for this track.  Select * to indicate that "
                               "no channel should be enforced."),
                            this);
    text->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName("channels");
    m_list->setAccessibleName(tr("Channel"));
    text->setBuddy(m_list);
    // Entry k stands for channel k, entry 0 for none.
    m_list->addItem(QStringLiteral(" *"));
    for (int k = 1; k <= 16; ++k)
        m_list->addItem(QString::asprintf(" %d", k));
    const QFontMetrics fm(m_list->font());
    m_list->setFixedWidth(fm.horizontalAdvance(QStringLiteral(" 16")) + 48);
    m_list->setMinimumHeight(fm.height() * 10);
    // "*" picks row 0, and other text picks row k for 1 to 16. Text such as "0" or "abc" gives
    // DecimalValue 0 and selects nothing, so OK beeps until the user picks a row.
    if (*channelText == QLatin1String("*")) {
        m_list->setCurrentRow(0);
    } else {
        const int k = DecimalValue(*channelText);
        if (k >= 1 && k <= 16)
            m_list->setCurrentRow(k);
    }
    // A double click goes through the same check as OK.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CChannelDialog::OnOK);

    QPushButton* ok = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_list, 1, Qt::AlignHCenter);
    layout->addLayout(ButtonRow(this, &ok));
    connect(ok, &QPushButton::clicked, this, &CChannelDialog::OnOK);
    resize(fm.horizontalAdvance(QLatin1Char('x')) * 32, sizeHint().height());
    m_list->setFocus();
}

void CChannelDialog::OnOK() {
    // A current row alone is not enough: the item must also be selected, because a current item
    // can exist without a selection.
    const int k =
        m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1;
    if (k < 0 || k > 16) {
        QApplication::beep();
        return;
    }
    *m_pChannelText = k == 0 ? QStringLiteral("*") : QString::number(k);
    // The track's instrument is auditioned on the newly chosen channel, but only when there is
    // both an instrument and a real channel.
    if (m_instrument != 0 && k != 0)
        SendProgramChange(m_hMidiOut, m_instrument, WORD(k));
    accept();
}

// ---- Instrument ------------------------------------------------------------------------------

CInstrumentDialog::CInstrumentDialog(QWidget* parent, WORD* instrument, HMIDIOUT hmo, BYTE channel,
                                     int* mode)
    : QDialog(parent), m_pInstrument(instrument), m_initialInstrument(*instrument), m_hMidiOut(hmo),
      m_channel(channel), m_pMode(mode) {
    PrepareDialog(this, "Select Instrument");
    // 0 means none; otherwise this is the General MIDI program number plus one.
    const int value = *instrument;

    // The General MIDI menu: None, then the sixteen groups A-P of eight instruments.
    m_popup = new QMenu(this);
    m_popup->setObjectName("gmMenu");
    QAction* none = m_popup->addAction(QString::asprintf("&%c.\t%s", '0', "None"));
    // Data ids are ID_GM_NONE plus the instrument value, so the triggered handler subtracts
    // ID_GM_NONE to get the instrument back. Program 0, which is instrument 1, gets ID_GM_NONE +
    // 1.
    none->setData(ID_GM_NONE);
    none->setCheckable(true);
    none->setChecked(value == 0);
    for (int g = 0; g < GM_GROUP_COUNT; ++g) {
        auto* group = new QMenu(QString::asprintf("&%c.\t%s", 'A' + g, GmGroupName(g)), m_popup);
        for (int i = 0; i < GM_GROUP_SIZE; ++i) {
            // Program numbers are 0-based; the label within the group counts from 1.
            const int program = g * GM_GROUP_SIZE + i;
            QAction* a =
                group->addAction(QString::asprintf("&%d.\t%s", i + 1, GmProgramName(program)));
            a->setData(ID_GM_NONE + 1 + program);
            a->setCheckable(true);
            a->setChecked(program + 1 == value);
        }
        QAction* groupAction = m_popup->addMenu(group);
        groupAction->setCheckable(true);
        // The group holding the current instrument is checked too. With groups of eight, value 9
        // gives (9 - 1) / 8 = 1, the second group.
        groupAction->setChecked(value != 0 && (value - 1) / GM_GROUP_SIZE == g);
    }
    // QMenu's triggered also reports actions chosen in submenus, so this one connection covers
    // every instrument.
    connect(m_popup, &QMenu::triggered, this, [this](QAction* a) {
        const int id = a->data().toInt();
        // Submenu entries carry no data and read as 0, which falls outside this range and is
        // ignored.
        if (id >= ID_GM_NONE && id <= ID_GM_NONE + GM_PROGRAM_COUNT)
            OnMenuChoice(id - ID_GM_NONE);
    });

    m_menuButton = new QPushButton(tr("General MIDI Menu"), this);
    m_menuButton->setObjectName("gmMenuButton");
    m_menuButton->setAutoDefault(false);
    connect(m_menuButton, &QPushButton::clicked, this, &CInstrumentDialog::OpenMenu);
    m_name = new QLabel(QStringLiteral(" "), this);
    m_name->setObjectName("instrumentName");
    m_name->setFrameShape(QFrame::Box);
    m_name->setMinimumWidth(
        QFontMetrics(m_name->font()).horizontalAdvance("Lead 8 (brass + lead)") + 12);
    m_gmRadio = new QRadioButton(tr("General MIDI"), this);
    m_gmRadio->setObjectName("gmMode");

    m_combo = new QComboBox(this);
    m_combo->setObjectName("instrumentNumber");
    m_combo->setAccessibleName(tr("Instrument Number"));
    m_combo->setEditable(true);
    // Typed numbers are not added to the list.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMaxVisibleItems(16);
    m_combo->addItem(QStringLiteral("None"));
    for (int n = 1; n <= GM_PROGRAM_COUNT; ++n)
        m_combo->addItem(QString::asprintf(n < 10 ? "   %d" : n < 100 ? "  %d" : " %d", n));
    m_combo->setCurrentIndex(value);
    m_combo->setEditText(value == 0 ? QStringLiteral("None") : QString::number(value));
    // Typing clears the menu flag so that OK reads the typed text; a menu choice sets the flag
    // again.
    connect(m_combo->lineEdit(), &QLineEdit::textEdited, this, [this] { m_bFromMenu = false; });
    // activated passes the item index, which is the instrument value.
    connect(m_combo, &QComboBox::activated, this, &CInstrumentDialog::SelectInstrument);
    m_numberRadio = new QRadioButton(tr("Instrument Number  ( 1 - 128 )"), this);
    m_numberRadio->setObjectName("numberMode");
    connect(m_gmRadio, &QRadioButton::clicked, this, &CInstrumentDialog::OnGmMode);
    connect(m_numberRadio, &QRadioButton::clicked, this, &CInstrumentDialog::OnNumberMode);

    auto* left = new QGroupBox(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(m_name);
    leftLayout->addWidget(m_menuButton);
    leftLayout->addStretch(1);
    leftLayout->addWidget(m_gmRadio);
    auto* right = new QGroupBox(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(m_combo, 0, Qt::AlignHCenter);
    rightLayout->addStretch(1);
    rightLayout->addWidget(m_numberRadio);
    auto* halves = new QHBoxLayout;
    halves->addWidget(left);
    halves->addWidget(right);
    QPushButton* ok = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(halves, 1);
    layout->addLayout(ButtonRow(this, &ok));
    connect(ok, &QPushButton::clicked, this, &CInstrumentDialog::OnOK);
    setMinimumHeight(sizeHint().height() + 120);

    // Any other mode value leaves both radio buttons unchecked and the name label blank.
    if (*m_pMode == 0) {
        m_gmRadio->setChecked(true);
        m_name->setText(InstrumentName(value));
    } else if (*m_pMode == 1) {
        m_numberRadio->setChecked(true);
    }
}

QAction* CInstrumentDialog::MenuAction(int instrument) const {
    // Action 0 of the popup is None; value() gives nullptr for an index outside the list.
    if (instrument == 0)
        return m_popup->actions().value(0);
    // With groups of eight, instrument 10 is in group (10 - 1) / 8 = 1, at item (10 - 1) % 8 = 1.
    QAction* group = GroupAction((instrument - 1) / GM_GROUP_SIZE);
    return group && group->menu() ? group->menu()->actions().value((instrument - 1) % GM_GROUP_SIZE)
                                  : nullptr;
}

QAction* CInstrumentDialog::GroupAction(int group) const {
    // Offset by one because None comes before the first group.
    return m_popup->actions().value(group + 1);
}

void CInstrumentDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Opened in General MIDI mode, the dialog offers its menu once, right after it shows.
    if (!m_bMenuShown && m_gmRadio->isChecked()) {
        m_bMenuShown = true;
        // The zero timer opens the popup after the show completes; the flag keeps later shows from
        // opening it again.
        QTimer::singleShot(0, this, &CInstrumentDialog::OpenMenu);
    }
}

void CInstrumentDialog::OpenMenu() {
    // A queued OpenMenu can arrive after the dialog has closed, so the popup appears only while
    // the dialog is visible, at the button's top-left corner.
    if (isVisible())
        m_popup->popup(m_menuButton->mapToGlobal(QPoint(0, 0)));
}

void CInstrumentDialog::OnMenuChoice(int n) {
    // Setting the index does not emit activated, so SelectInstrument is called directly.
    m_combo->setCurrentIndex(n);
    SelectInstrument(n);
    // Set after the text change, so OK keeps this value instead of parsing the combo's padded
    // text.
    m_bFromMenu = true;
    // The menu comes back, so one instrument after another can be tried.
    QTimer::singleShot(0, this, &CInstrumentDialog::OpenMenu);
}

void CInstrumentDialog::SelectInstrument(int n) {
    // Indexes outside None to GM_PROGRAM_COUNT, such as -1, change nothing.
    if (n < 0 || n > GM_PROGRAM_COUNT)
        return;
    const int old = *m_pInstrument;
    if (QAction* a = MenuAction(old))
        a->setChecked(false);
    if (QAction* a = MenuAction(n))
        a->setChecked(true);
    // The old group is unchecked before the new one is checked, so when both instruments share a
    // group its mark stays on.
    if (old != 0)
        if (QAction* g = GroupAction((old - 1) / GM_GROUP_SIZE))
            g->setChecked(false);
    if (n != 0)
        if (QAction* g = GroupAction((n - 1) / GM_GROUP_SIZE))
            g->setChecked(true);
    m_name->setText(m_gmRadio->isChecked() ? InstrumentName(n) : QStringLiteral(" "));
    // No program change is sent for None or when the track has no channel.
    if (n != 0 && m_channel != NO_CHANNEL)
        SendProgramChange(m_hMidiOut, WORD(n), m_channel);
    *m_pInstrument = WORD(n);
}

void CInstrumentDialog::OnGmMode() {
    *m_pMode = 0;
    m_name->setText(InstrumentName(*m_pInstrument));
    OpenMenu();
}

void CInstrumentDialog::OnNumberMode() {
    *m_pMode = 1;
    m_name->setText(QStringLiteral(" "));
}

void CInstrumentDialog::OnOK() {
    // After a menu choice, SelectInstrument has already stored the value.
    if (!m_bFromMenu) {
        // Only the first nine characters are read. "None" must match exactly; otherwise
        // DecimalValue takes the leading number, so "12abc" gives 12 and "abc" gives 0, which is
        // rejected.
        const QString text = m_combo->currentText().left(9);
        int n = 0;
        if (text != QLatin1String("None")) {
            n = DecimalValue(text);
            if (n < 1 || n > GM_PROGRAM_COUNT) {
                ReportError("Invalid Instrument Number", MB_ICONHAND);
                return;
            }
        }
        *m_pInstrument = WORD(n);
    }
    accept();
}

void CInstrumentDialog::reject() {
    // Back to the sound the track had before instruments were tried.
    if (m_initialInstrument != 0 && m_channel != NO_CHANNEL)
        SendProgramChange(m_hMidiOut, m_initialInstrument, m_channel);
    QDialog::reject();
}

// ---- Track name ------------------------------------------------------------------------------

CTrackNameDialog::CTrackNameDialog(QWidget* parent, QString* name)
    : QDialog(parent), m_pName(name) {
    PrepareDialog(this, "Track Name");
    auto* label = new QLabel(tr("Enter Track Name"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("trackName");
    m_edit->setAccessibleName(tr("Track Name"));
    label->setBuddy(m_edit);
    // A loaded name longer than the limit raises the limit to its own length, so setText does not
    // cut it; a 40-character name allows 40.
    m_edit->setMaxLength(std::max<int>(kNameLimit, int(name->size())));
    m_edit->setText(*name);
    m_edit->setCursorPosition(0);
    m_edit->setMinimumWidth(QFontMetrics(m_edit->font()).horizontalAdvance(QLatin1Char('x')) * 24);

    QPushButton* ok = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addSpacing(8);
    layout->addLayout(ButtonRow(this, &ok));
    connect(ok, &QPushButton::clicked, this, &CTrackNameDialog::OnOK);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_edit->setFocus();
}

void CTrackNameDialog::OnOK() {
    *m_pName = m_edit->text();
    accept();
}
