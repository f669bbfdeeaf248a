/*
 * Builds the main window and its menus. buildWindow lays out a dark backdrop holding three parts:
 * a top band (play, volume, busy indicator, zoom), the scrolling waveform, and a bottom band
 * (split mode, split field and unit, two fade pop-ups, Remove and Split). It starts those controls
 * disabled. buildMenus then adds the File, Edit, View, Control and Help menus, whose actions are
 * collected in m_MenuActions, plus the waveform's context menu. buildMenus reads window and
 * graphView, so buildWindow must run first. Buttons and menu items lead to the same delegate
 * slots.
 */
#include "ui/ParvelloAppDelegate.h"

#include "platform/Dialogs.h"
#include "ui/ApplicationNames.h"
#include "ui/BackView.h"
#include "ui/BundleImage.h"
#include "ui/ButtonImages.h"
#include "ui/CustomPopUpCell.h"
#include "ui/CustomTextField.h"
#include "ui/FocusMarkStyle.h"
#include "ui/GraphScrollView.h"
#include "ui/GraphView.h"
#include "ui/RateController.h"
#include "ui/rules/FirstWindowSize.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The heights of the panel bands: those of "top_panel.png" and "bottom_panel.png".
constexpr int kTopPanelHeight = 39;
constexpr int kBottomPanelHeight = 44;

// Dark panels with white titles, as the panel images are dark.
QPalette PanelPalette(QPalette palette)
{
    // The palette is taken by value and its roles are overridden. The disabled-state roles get
    // grey text, so disabled controls differ from the white text of enabled ones.
    const QColor panel = QColor::fromRgbF(0.20f, 0.22f, 0.28f);
    const QColor button = QColor::fromRgbF(0.30f, 0.33f, 0.41f);
    const QColor field = QColor::fromRgbF(0.13f, 0.15f, 0.20f);
    const QColor grey = QColor::fromRgbF(0.614f, 0.614f, 0.614f);
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, panel);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.258f, 0.313f, 0.469f));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, grey);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, grey);
    palette.setColor(QPalette::Disabled, QPalette::Text, grey);
    return palette;
}

// Each item has a short title for a narrow window.
QComboBox* FadePopUp(const QString& noFadeTitle, const QString& format, const QString& shortNoFade,
                     const QString& shortFormat)
{
    // Index 0 is the no-fade item, with data TagNoFade. Index n holds n seconds, with data
    // TagNoFade + n, so the index equals the seconds and setShortTitle can use the seconds as the
    // index. For example, item 3 reads "Fade In 3 s", short "In: 3 s", with data TagNoFade + 3.
    auto* popUp = new CustomPopUpCell;
    popUp->addItem(noFadeTitle, ParvelloAppDelegate::TagNoFade);
    popUp->setShortTitle(0, shortNoFade);
    for (int seconds = 1; seconds <= 10; ++seconds) {
        popUp->addItem(format.arg(seconds), ParvelloAppDelegate::TagNoFade + seconds);
        popUp->setShortTitle(seconds, shortFormat.arg(seconds));
    }
    return popUp;
}

// The widest of the texts in the widget's font, plus `padding`.
int WidestText(const QWidget* widget, const QStringList& texts, int padding)
{
    const QFontMetrics metrics(widget->font());
    // An empty list gives just the padding.
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest + padding;
}

// A hidden control keeps its room, so that the others keep their places.
void KeepRoomWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

void ParvelloAppDelegate::buildWindow()
{
    // The window has no parent; the delegate keeps it in the window member.
    window = new QMainWindow;
    window->setWindowTitle(ProductName());
    // The alerts over the window carry the empty window's title.
    SetAlertTitle(ProductName());
    // Window events pass through this delegate's eventFilter before the window handles them.
    window->installEventFilter(this);

    auto* backView = new BackView;
    // The backdrop hands a path to openFile, with a null second argument, and gets back its
    // result.
    backView->setOpenFile([this](const QString& path) { return openFile(path, nullptr); });
    // A drop refused while a file opens leaves that open's indicator alone.
    backView->setShowProgress([this](bool show) {
        if (!m_bOpening)
            showPropgress(show);
    });
    m_pBackView = backView;
    m_pBackView->setObjectName(QStringLiteral("BackView"));
    m_pBackView->setPalette(PanelPalette(m_pBackView->palette()));
    m_pBackView->setAutoFillBackground(true);
    // With no margins and no spacing, the two bands and the waveform sit edge to edge.
    auto* column = new QVBoxLayout(m_pBackView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget;
    top->setFixedHeight(kTopPanelHeight);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(10, 4, 10, 4);
    m_pPlayButton = new QPushButton;
    m_pPlayButton->setObjectName(QStringLiteral("playButton"));
    m_pPlayButton->setFlat(true);
    SetButtonImages(m_pPlayButton, QStringLiteral("play.png"), QStringLiteral("play_pressed.png"));
    m_pPlayButton->setIconSize(QSize(24, 24));
    m_pPlayButton->setFixedSize(30, 30);
    m_pPlayButton->setToolTip(tr("Play"));
    m_pVolume = new QSlider(Qt::Horizontal);
    m_pVolume->setObjectName(QStringLiteral("volume"));
    m_pVolume->setRange(0, 100);
    // Volume starts at the top of its 0 to 100 range.
    m_pVolume->setValue(100);
    m_pVolume->setFixedWidth(110);
    m_pVolume->setToolTip(tr("Volume"));
    m_pProgress = new QProgressBar;
    // A 0 to 0 range makes the bar a busy indicator with no percentage.
    m_pProgress->setRange(0, 0);
    m_pProgress->setTextVisible(false);
    m_pProgress->setFixedSize(120, 12);
    // It keeps its room while hidden, so the zoom buttons do not shift when it appears.
    KeepRoomWhenHidden(m_pProgress);
    m_pProgress->hide();
    m_pZoomOut = new QPushButton(tr("Zoom Out"));
    m_pZoomIn = new QPushButton(tr("Zoom In"));
    topRow->addWidget(m_pPlayButton);
    topRow->addWidget(m_pVolume);
    // The stretch pushes the indicator and the zoom buttons to the right edge.
    topRow->addStretch(1);
    topRow->addWidget(m_pProgress);
    topRow->addSpacing(12);
    topRow->addWidget(m_pZoomOut);
    topRow->addWidget(m_pZoomIn);

    m_pGraphScrollView = new GraphScrollView;
    graphView = new GraphView;
    // The view calls back into this delegate as its controller, and the scroll view hosts it.
    graphView->setGraphController(this);
    m_pGraphScrollView->setDocumentView(graphView);

    auto* bottom = new QWidget;
    bottom->setFixedHeight(kBottomPanelHeight);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(10, 6, 10, 6);
    auto* splitMode = new CustomPopUpCell;
    const struct {
        QString title;
        QString shortTitle;
        int tag;
    } modes[] = {
        {tr("Split by Silence"), tr("Silence"), TagSplitBySilence},
        {tr("Split by Time"), tr("Time"), TagSplitByTime},
        {tr("Split by Size"), tr("Size"), TagSplitBySize},
        {tr("Split into Parts"), tr("Count"), TagSplitByCount},
    };
    for (const auto& mode : modes) {
        splitMode->addItem(mode.title, mode.tag);
        // The short title goes on the index just added, count() - 1, so titles and short titles
        // stay paired in table order.
        splitMode->setShortTitle(splitMode->count() - 1, mode.shortTitle);
    }
    m_pSplitMode = splitMode;
    // The starting mode is split-into-parts, which matches the field's "0" and the "parts" label
    // set just below.
    m_pSplitMode->setCurrentIndex(m_pSplitMode->findData(TagSplitByCount));
    m_SplitField = new CustomTextField;
    m_SplitField->setText(QStringLiteral("0"));
    m_SplitFieldLabel = new QLabel(tr("parts"));
    m_pFadeIn = FadePopUp(tr("No Fade In"), tr("Fade In %1 s"), tr("In: off"), tr("In: %1 s"));
    m_pFadeOut = FadePopUp(tr("No Fade Out"), tr("Fade Out %1 s"), tr("Out: off"), tr("Out: %1 s"));
    m_pRemoveBtn = new QPushButton(tr("Remove"));
    m_pSplitBtn = new QPushButton(tr("Split"));
    m_pSplitBtn->setDefault(false);
    // Fixed widths: the field holds "00:00:00" whole, the label its widest
    // unit, so that a change of mode moves nothing; hidden in silence mode,
    // both keep their room. At the window's smallest size the pop-ups show
    // their short titles and the buttons give up their spare width.
    m_SplitField->setFixedWidth(WidestText(m_SplitField, {QStringLiteral("00:00:00")}, 14));
    m_SplitFieldLabel->setFixedWidth(
        WidestText(m_SplitFieldLabel, {tr("parts"), tr("MB"), QStringLiteral("hh:mm:ss")}, 2));
    KeepRoomWhenHidden(m_SplitField);
    KeepRoomWhenHidden(m_SplitFieldLabel);
    // The minimum width is 60 pixels, or the title's width plus 14 where that is wider.
    m_pRemoveBtn->setMinimumWidth(std::max(60, WidestText(m_pRemoveBtn, {tr("Remove")}, 14)));
    // The Split button is sized to fit both the "Split" and the "Crop" title.
    m_pSplitBtn->setMinimumWidth(std::max(60, WidestText(m_pSplitBtn, {tr("Split"), tr("Crop")}, 14)));
    bottomRow->setSpacing(4);
    bottomRow->addWidget(m_pSplitMode);
    bottomRow->addWidget(m_SplitField);
    bottomRow->addWidget(m_SplitFieldLabel);
    bottomRow->addSpacing(6);
    bottomRow->addWidget(m_pFadeIn);
    bottomRow->addWidget(m_pFadeOut);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_pRemoveBtn);
    bottomRow->addWidget(m_pSplitBtn);

    column->addWidget(top);
    // Stretch factor 1 gives all extra height to the waveform, while the bands keep their fixed
    // heights.
    column->addWidget(m_pGraphScrollView, 1);
    column->addWidget(bottom);
    window->setCentralWidget(m_pBackView);
    // The window's smallest size (set once it has launched) raises this where
    // the screen is smaller still.
    window->resize(FirstWindowSize(QSize(900, 420), window->screen()->availableGeometry()));
    // The rate prompt's controller is parented to the window, which owns it.
    rateController = new RateController(window);

    // The focused button, slider or field shows it clearly on the dark
    // panels; the pop-ups and the waveform draw the same mark themselves.
    auto* focusStyle = new FocusMarkStyle;
    // setStyle does not take ownership, so the style is parented to the delegate to keep it alive
    // while the seven controls share it.
    focusStyle->setParent(this);
    for (QWidget* control : std::initializer_list<QWidget*>{m_pPlayButton, m_pVolume, m_pZoomOut, m_pZoomIn,
                                                            m_pRemoveBtn, m_pSplitBtn, m_SplitField})
        control->setStyle(focusStyle);

    // The empty window's state; the graph enables them with a file.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_pPlayButton, m_pVolume, m_pZoomIn, m_pZoomOut, m_pSplitBtn, m_pRemoveBtn,
                                         m_pFadeIn, m_pFadeOut, m_pSplitMode, m_SplitField})
        control->setEnabled(false);

    // The buttons call the same slots as the matching menu commands in buildMenus.
    connect(m_pPlayButton, &QPushButton::clicked, this, &ParvelloAppDelegate::play);
    connect(m_pVolume, &QSlider::valueChanged, this, &ParvelloAppDelegate::volumeChanged);
    connect(m_pZoomIn, &QPushButton::clicked, this, &ParvelloAppDelegate::zoomIn);
    connect(m_pZoomOut, &QPushButton::clicked, this, &ParvelloAppDelegate::zoomOut);
    connect(m_pSplitBtn, &QPushButton::clicked, this, &ParvelloAppDelegate::splitCrop);
    connect(m_pRemoveBtn, &QPushButton::clicked, this, &ParvelloAppDelegate::remove);
    // User choices only: programmatic selections emit no `activated`.
    connect(m_pSplitMode, &QComboBox::activated, this, &ParvelloAppDelegate::splitModeChanged);
    // Either fade choice recalculates the fade effects.
    connect(m_pFadeIn, &QComboBox::activated, this, &ParvelloAppDelegate::recalcFadeEffects);
    connect(m_pFadeOut, &QComboBox::activated, this, &ParvelloAppDelegate::recalcFadeEffects);
}

QAction* ParvelloAppDelegate::addCommand(QMenu* menu, const QString& title, int tag)
{
    // A tag of 0 leaves the action's data unset. Every action made here, tagged or not, is
    // recorded in m_MenuActions.
    QAction* action = menu->addAction(title);
    if (tag != 0)
        action->setData(tag);
    m_MenuActions.push_back(action);
    return action;
}

void ParvelloAppDelegate::buildMenus()
{
    QMenuBar* bar = window->menuBar();

    QMenu* file = bar->addMenu(tr("&File"));
    // Open, Quit and the web page item pass tag 0, so they carry no data.
    QAction* open = addCommand(file, tr("&Open..."), 0);
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &ParvelloAppDelegate::onOpenFiles);
    QAction* close = addCommand(file, tr("&Close"), TagClose);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &ParvelloAppDelegate::close);
    file->addSeparator();
    QAction* quit = addCommand(file, tr("&Quit"), 0);
    quit->setShortcut(QKeySequence::Quit);
    // QuitRole lets the platform place the item where its quit command normally goes.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &ParvelloAppDelegate::requestQuit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    QAction* split = addCommand(edit, tr("&Split"), TagSplit);
    split->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(split, &QAction::triggered, this, &ParvelloAppDelegate::splitCrop);
    QAction* crop = addCommand(edit, tr("C&rop"), TagCrop);
    crop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // Split and Crop both trigger splitCrop.
    connect(crop, &QAction::triggered, this, &ParvelloAppDelegate::splitCrop);
    QAction* remove = addCommand(edit, tr("Re&move"), TagRemove);
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    connect(remove, &QAction::triggered, this, &ParvelloAppDelegate::remove);
    QAction* removeAll = addCommand(edit, tr("Remove &All Cut Lines"), TagRemoveAllCutLines);
    connect(removeAll, &QAction::triggered, this, &ParvelloAppDelegate::removeAllCutLines);
    edit->addSeparator();
    m_pSplitBySilenceItem = addCommand(edit, tr("Split by Si&lence"), TagSplitBySilence);
    m_pSplitByTimeItem = addCommand(edit, tr("Split by &Time"), TagSplitByTime);
    m_pSplitBySizeItem = addCommand(edit, tr("Split by Si&ze"), TagSplitBySize);
    m_pSplitByCountItem = addCommand(edit, tr("Split into &Parts"), TagSplitByCount);
    for (QAction* item : {m_pSplitBySilenceItem, m_pSplitByTimeItem, m_pSplitBySizeItem, m_pSplitByCountItem}) {
        // Each mode item is checkable and triggers menuSplitModeChanged with itself, which leaves
        // only that item checked.
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { menuSplitModeChanged(item); });
    }

    QMenu* view = bar->addMenu(tr("&View"));
    QAction* zoomIn = addCommand(view, tr("Zoom &In"), TagZoomIn);
    // Ctrl+= is added beside the standard zoom-in keys.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn, &QAction::triggered, this, &ParvelloAppDelegate::zoomIn);
    QAction* zoomOut = addCommand(view, tr("Zoom &Out"), TagZoomOut);
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    connect(zoomOut, &QAction::triggered, this, &ParvelloAppDelegate::zoomOut);

    QMenu* control = bar->addMenu(tr("&Control"));
    QAction* play = addCommand(control, tr("Play"), TagPlay);
    play->setShortcut(QKeySequence(Qt::Key_Space));
    connect(play, &QAction::triggered, this, &ParvelloAppDelegate::play);

    QMenu* help = bar->addMenu(tr("&Help"));
    QAction* website = addCommand(help, tr("Dravemont &Web Site"), 0);
    connect(website, &QAction::triggered, this, &ParvelloAppDelegate::onWebsite);

    m_Menus = {file, edit, view, control, help};
    // Each menu runs refreshActions right before it opens, so action state is computed at that
    // moment.
    for (QMenu* menu : m_Menus)
        connect(menu, &QMenu::aboutToShow, this, &ParvelloAppDelegate::refreshActions);

    // The waveform's context menu; the view validates it.
    m_pContextMenu = new QMenu(graphView);
    QAction* addLine = m_pContextMenu->addAction(tr("Add Cut Line"));
    addLine->setData(TagAddSplit);
    connect(addLine, &QAction::triggered, graphView, &GraphView::onAddSplit);
    QAction* removeLines = m_pContextMenu->addAction(tr("Remove All Cut Lines"));
    removeLines->setData(TagRemoveAllSplits);
    connect(removeLines, &QAction::triggered, graphView, &GraphView::onRemoveAllSplits);
    connect(m_pContextMenu, &QMenu::aboutToShow, graphView, [this] {
        // Each time the menu opens, every action's enabled state is set from
        // graphView->validateMenuItem.
        for (QAction* action : m_pContextMenu->actions())
            action->setEnabled(graphView->validateMenuItem(action));
    });
    graphView->setContextMenu(m_pContextMenu);
}
