/*
 * Builds and drives a four-page wizard: pick a source folder of account files, name the target
 * file, see a pre-run check, then hand both paths to a conversion launcher. TfMain stacks the
 * pages in nbMain and moves between them with bPrec and bSuiv. Every user handler runs inside
 * RunHandler, and the checks leave a step by throwing SilentAbort. MajBoutons follows each page or
 * input change to keep the buttons in line with the page. The background check in verification_
 * starts on reaching the summary page and is stopped or awaited before leaving the page, closing
 * the wizard or running the conversion.
 */
#include "app/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/artwork.h"
#include "app/desktop_utils.h"
#include "app/dialog_seam.h"
#include "app/dossier_list.h"
#include "app/folder_chooser.h"
#include "app/form_widgets.h"
#include "app/message_dialogs.h"
#include "app/registry_reader.h"

namespace app {

namespace {

// Fixed client size of the window. The banner's height is the client height less the button bar.
constexpr int kClientWidth = 649;
constexpr int kClientHeight = 409;
constexpr int kButtonBarHeight = 47;
constexpr int kHeaderHeight = 47;
constexpr int kBannerWidth = 145;

// Qt paths use '/' on every platform, so this is the only separator trimmed or added.
const QChar kDelimiter = QLatin1Char('/');

// Removes one trailing '/': '/data/docs/' gives '/data/docs'.
QString sans_delimiteur(QString path) {
  if (path.endsWith(kDelimiter)) path.chop(1);
  return path;
}

// Adds '/' only when it is missing, so joining a folder and a name never doubles it. An empty path
// gives '/'.
QString avec_delimiteur(QString path) {
  if (!path.endsWith(kDelimiter)) path += kDelimiter;
  return path;
}

// The user's documents folder, as the registry answers it, without trailing delimiter.
QString dossier_personnel() {
  return sans_delimiteur(LitRegistre(QString::fromLatin1(kCleShellFolders),
                                     QStringLiteral("Personal"),
                                     QString::fromLatin1(kPersonnelParDefaut)));
}

// A page with the white header band (title on the left, step counter on the right) and a
// body layout for its texts.
QWidget* header_page(QWidget* parent, const char* name, const QString& title, const QString& step,
                     QVBoxLayout*& body) {
  auto* page = new QWidget(parent);
  page->setObjectName(QLatin1String(name));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* band = new QWidget(page);
  band->setObjectName(QStringLiteral("header"));
  band->setFixedHeight(kHeaderHeight);
  paint_white(band);
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(15, 0, 15, 0);
  auto* title_label = plain_label(title, band, "lTitre");
  title_label->setFont(bold_font(title_label->font()));
  auto* step_label = plain_label(step, band, "lEtape");
  step_label->setFont(bold_font(step_label->font()));
  row->addWidget(title_label);
  row->addStretch(1);
  row->addWidget(step_label);
  column->addWidget(band);
  column->addWidget(horizontal_rule(page));
  // The caller fills the body through this reference after the call. It is added with stretch 1,
  // so the band and the rule keep their height and the body takes the rest.
  body = new QVBoxLayout;
  body->setContentsMargins(15, 12, 10, 10);
  body->setSpacing(2);
  column->addLayout(body, 1);
  return page;
}

}  // namespace

TfMain::TfMain(std::unique_ptr<ConversionLauncher> launcher, QWidget* parent)
    : TfAnc(parent, false), launcher_(std::move(launcher)) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QStringLiteral("Assistant de conversion de dossier"));
  // Single fixed border, system menu and minimise box; no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(false);
  // The first TfMain created registers itself as the main form. The destructor unregisters it only
  // if it is still the registered one.
  if (!main_form()) set_main_form(this);
  ilIcones = make_dossier_icon();
  BuildPages();
  // Centres the window on the primary screen's usable area. Without a screen, the window stays
  // where the system places it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfMain::~TfMain() {
  if (main_form() == this) set_main_form(nullptr);
}

void TfMain::BuildPages() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  nbMain = new QStackedWidget(this);
  nbMain->setObjectName(QStringLiteral("nbMain"));
  // The order of addition sets each page's index, which the page constants compared against
  // currentIndex must follow.
  nbMain->addWidget(BuildIntroduction());
  nbMain->addWidget(BuildTypeCreation());
  nbMain->addWidget(BuildNomFichier());
  nbMain->addWidget(BuildResume());
  column->addWidget(nbMain, 1);
  column->addWidget(horizontal_rule(this));

  auto* bar = new QWidget(this);
  bar->setFixedHeight(kButtonBarHeight - 2);
  auto* buttons = new QHBoxLayout(bar);
  buttons->setContentsMargins(10, 0, 10, 0);
  buttons->setSpacing(0);
  buttons->addStretch(1);
  auto make_button = [bar](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(75, 23);
    return b;
  };
  bPrec = make_button(QStringLiteral("< &Précédent"), "bPrec");
  bSuiv = make_button(QStringLiteral("&Suivant >"), "bSuiv");
  bAnnuler = make_button(QStringLiteral("Annuler"), "bAnnuler");
  bPrec->setAutoDefault(false);
  bAnnuler->setAutoDefault(false);
  // bSuiv is the only default button, so Enter advances. The other buttons have autoDefault turned
  // off so that focus on them does not take Enter.
  bSuiv->setDefault(true);
  buttons->addWidget(bPrec);
  buttons->addWidget(bSuiv);
  buttons->addSpacing(10);
  buttons->addWidget(bAnnuler);
  column->addWidget(bar);

  // The connections come after the page builders because lvDossiers, eNomFic, scbRepDossiers and
  // bParcourir exist only once those have run. Each action is wrapped so that an exception from a
  // step reaches RunHandler first.
  connect(bPrec, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bPrecClick(); }); });
  connect(bSuiv, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bSuivClick(); }); });
  connect(bAnnuler, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bAnnulerClick(); }); });
  connect(lvDossiers, &QListWidget::clicked, this,
          [this] { RunHandler(this, [this] { lvDossiersClick(); }); });
  // Keyboard selection changes the buttons as a click does.
  connect(lvDossiers, &QListWidget::itemSelectionChanged, this, [this] { MajBoutons(); });
  connect(eNomFic, &QLineEdit::textChanged, this,
          [this] { RunHandler(this, [this] { eNomFicChange(); }); });
  // Only a folder change by the user reloads the list here. SetPath emits nothing, so
  // DossierParDefaut loads the list itself.
  connect(scbRepDossiers, &FolderChooser::PathChanged, this,
          [this] { RunHandler(this, [this] { scbRepDossiersPropertiesChange(); }); });
  connect(bParcourir, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { bParcourirClick(); }); });
}

QWidget* TfMain::BuildIntroduction() {
  auto* page = new QWidget(nbMain);
  page->setObjectName(QStringLiteral("Introduction"));
  paint_white(page);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  iBandeauV = new QLabel(page);
  iBandeauV->setObjectName(QStringLiteral("iBandeauV"));
  iBandeauV->setFixedWidth(kBannerWidth);
  // The banner is drawn at the page height, the client height less the button bar: 409 − 47 = 362
  // pixels.
  iBandeauV->setPixmap(make_banner(kBannerWidth, kClientHeight - kButtonBarHeight));
  iBandeauV->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  row->addWidget(iBandeauV);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(18, 16, 12, 8);
  body->setSpacing(2);
  auto* title =
      plain_label(QStringLiteral("Assistant de conversion de dossier de comptes"), page, "lTitre");
  title->setFont(bold_font(title->font(), 1.5));
  body->addWidget(title);
  body->addSpacing(22);
  body->addWidget(plain_label(QStringLiteral("Bienvenue dans l'assistant de conversion de dossier "
                                             "Tallvik Express "),
                              page));
  body->addWidget(plain_label(QStringLiteral("vers un dossier compatible avec QZ Tallvik."), page));
  body->addSpacing(14);
  body->addWidget(plain_label(QStringLiteral("Cet assistant va vous permettre de récupérer dans la "
                                             "version 9.2 de QZ Tallvik"),
                              page));
  body->addWidget(
      plain_label(QStringLiteral("vos données créées avec Tallvik Express 5.5."), page));
  body->addStretch(1);
  body->addWidget(
      plain_label(QStringLiteral("Cliquez sur le bouton 'Suivant' pour démarrer"), page));
  body->addSpacing(8);
  // Filled in FormShow. The font families are tried in order, narrow ones first.
  lVersion = plain_label(QString(), page, "lVersion");
  QFont narrow = lVersion->font();
  narrow.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  lVersion->setFont(narrow);
  lVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  body->addWidget(lVersion);
  row->addLayout(body, 1);
  return page;
}

QWidget* TfMain::BuildTypeCreation() {
  QVBoxLayout* body = nullptr;
  auto* page =
      header_page(nbMain, "TypeCreation", QStringLiteral("Choisissez le dossier à convertir"),
                  QStringLiteral("Etape 1/3"), body);
  body->addWidget(
      plain_label(QStringLiteral("Choisissez dans la liste le dossier créé avec Tallvik "
                                 "Express à convertir pour QZ Tallvik 9.0."),
                  page));
  body->addWidget(plain_label(QStringLiteral("Vous pouvez modifier le répertoire de recherche des "
                                             "dossier en le choisissant dans la liste déroulante."),
                              page));
  body->addSpacing(8);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(plain_label(QStringLiteral("Répertoire des dossiers:"), page));
  scbRepDossiers = new FolderChooser(page);
  scbRepDossiers->setObjectName(QStringLiteral("scbRepDossiers"));
  folder_row->addWidget(scbRepDossiers, 1);
  body->addLayout(folder_row);
  body->addSpacing(6);
  lvDossiers = new QListWidget(page);
  lvDossiers->setObjectName(QStringLiteral("lvDossiers"));
  lvDossiers->setViewMode(QListView::IconMode);
  lvDossiers->setIconSize(QSize(32, 32));
  // A fixed 110×64 grid with word wrap puts each name under its 32-pixel icon. Adjust re-flows the
  // items when the list is resized.
  lvDossiers->setGridSize(QSize(110, 64));
  lvDossiers->setMovement(QListView::Static);
  lvDossiers->setResizeMode(QListView::Adjust);
  lvDossiers->setWordWrap(true);
  // With single selection, selectedItems() holds at most one item, which DossierAMigrer and
  // ProposeNomFichier read as first().
  lvDossiers->setSelectionMode(QAbstractItemView::SingleSelection);
  lvDossiers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The selection stays visible when the list loses the focus.
  QPalette keep = lvDossiers->palette();
  keep.setColor(QPalette::Inactive, QPalette::Highlight,
                keep.color(QPalette::Active, QPalette::Highlight));
  keep.setColor(QPalette::Inactive, QPalette::HighlightedText,
                keep.color(QPalette::Active, QPalette::HighlightedText));
  lvDossiers->setPalette(keep);
  body->addWidget(lvDossiers, 1);
  body->addSpacing(6);
  body->addWidget(
      plain_label(QStringLiteral("Cliquez sur le bouton 'Suivant' pour continuer"), page));
  return page;
}

QWidget* TfMain::BuildNomFichier() {
  QVBoxLayout* body = nullptr;
  auto* page =
      header_page(nbMain, "NomFichier",
                  QStringLiteral("Choisissez le nom du fichier de votre dossier de comptes"),
                  QStringLiteral("Etape 2/3"), body);
  body->addWidget(plain_label(
      QStringLiteral("Choisissez le nom du fichier de comptes pour QZ Tallvik 9.0."), page));
  body->addSpacing(10);
  body->addWidget(
      plain_label(QStringLiteral("Dans ce fichier seront stockées l'ensemble des données "
                                 "nécessaires à la constitution de votre dossier de comptes,"),
                  page));
  body->addWidget(
      plain_label(QStringLiteral("comme les comptes, les opérations bancaires, l'échéancier "
                                 "des paiements, les modèles, les rubriques et tous les"),
                  page));
  body->addWidget(plain_label(QStringLiteral("paramètres et options que vous pourrez créer lors de "
                                             "l'utilisation du logiciel."),
                              page));
  body->addSpacing(18);
  auto* name_row = new QHBoxLayout;
  auto* name_label = new QLabel(QStringLiteral("&Nom de fichier:"), page);
  eNomFic = new QLineEdit(page);
  eNomFic->setObjectName(QStringLiteral("eNomFic"));
  // The buddy makes Alt+N move the focus into the name field.
  name_label->setBuddy(eNomFic);
  bParcourir = new QPushButton(QStringLiteral("Par&courir..."), page);
  bParcourir->setObjectName(QStringLiteral("bParcourir"));
  bParcourir->setAutoDefault(false);
  bParcourir->setFixedSize(75, 23);
  name_row->addWidget(name_label);
  name_row->addWidget(eNomFic, 1);
  name_row->addWidget(bParcourir);
  body->addLayout(name_row);
  body->addSpacing(8);
  body->addWidget(
      plain_label(QStringLiteral("Cliquez sur le bouton 'Parcourir...' pour sélectionner "
                                 "facilement un répertoire et saisir un nouveau nom de fichier."),
                  page));
  body->addStretch(1);
  body->addWidget(
      plain_label(QStringLiteral("Cliquez sur le bouton 'Suivant' pour continuer"), page));
  return page;
}

QWidget* TfMain::BuildResume() {
  QVBoxLayout* body = nullptr;
  auto* page =
      header_page(nbMain, "Resume", QStringLiteral("Prêt à migrer votre dossier de comptes"),
                  QStringLiteral("Etape 3/3"), body);
  // Empty strings in this list become a 12-pixel gap between paragraphs instead of a label.
  const QString texts[] = {
      QStringLiteral("Le dossier peut maintenant être converti avec les options que vous venez "
                     "de sélectionner et il sera enregistré dans le"),
      QStringLiteral("fichier que vous avez choisi précédemment."),
      QString(),
      QStringLiteral("Le traitement de conversion peut demander plusieurs minutes en fonction du "
                     "volume de transactions à récupérer."),
      QStringLiteral("Veillez à ne pas interrompre le traitement ou arrêter votre ordinateur "
                     "pendant le traitement."),
      QString(),
      QStringLiteral("Notez que le dossier de comptes source ne sera pas modifié et restera "
                     "utilisable avec Tallvik Express 5.5."),
  };
  for (const QString& text : texts) {
    if (text.isEmpty()) {
      body->addSpacing(12);
    } else {
      body->addWidget(plain_label(text, page));
    }
  }
  body->addSpacing(12);
  // Left empty here and filled by VerifieDossier and AfficheVerification.
  lVerification = plain_label(QString(), page, "lVerification");
  lVerification->setWordWrap(true);
  body->addWidget(lVerification);
  mVerification = new QPlainTextEdit(page);
  mVerification->setObjectName(QStringLiteral("mVerification"));
  mVerification->setReadOnly(true);
  mVerification->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  body->addWidget(mVerification, 1);
  body->addSpacing(6);
  body->addWidget(plain_label(
      QStringLiteral("Cliquez sur le bouton 'Terminer' pour démarrer la migration"), page));
  return page;
}

void TfMain::showEvent(QShowEvent* event) {
  TfAnc::showEvent(event);
  // Becoming visible, not coming back from the task bar.
  if (!event->spontaneous()) RunHandler(this, [this] { FormShow(); });
}

void TfMain::closeEvent(QCloseEvent* event) {
  // The form may go soon after: its look stops now, the destructor waits for it.
  verification_.Stop();
  event->accept();
  // closed_ tells LanceConversion not to show the form again after a broken-off run. FormClosed is
  // what main connects to quitting the event loop.
  closed_ = true;
  emit FormClosed();
}

void TfMain::reject() {
  // Escape is the cancel button.
  RunHandler(this, [this] { bAnnulerClick(); });
}

void TfMain::changeEvent(QEvent* event) {
  TfAnc::changeEvent(event);
  // While one of the program's modal windows is open, activating the wizard brings that
  // window forward instead.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && EstVistaOuPlus()) {
    QWidget* modal = QApplication::activeModalWidget();
    // Only a visible modal window other than the wizard is raised. With none, the wizard keeps the
    // activation.
    if (modal && modal != this && modal->isVisible()) modal->activateWindow();
  }
}

// Double clicks arrive on the list's viewport, not on the list itself, so the viewport is what is
// matched. The event is not consumed here, and the base filter gives the answer.
bool TfMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && lvDossiers &&
      watched == lvDossiers->viewport()) {
    RunHandler(this, [this] { lvDossiersDblClick(); });
  }
  return TfAnc::eventFilter(watched, event);
}

// Runs on each non-spontaneous show, including the show after a finished conversion. It resets the
// version text, the folder, the list and the page each time.
void TfMain::FormShow() {
  const platform::FileVersion v = LitVersionFichier(QCoreApplication::applicationFilePath());
  lVersion->setText(FormatMsg(QStringLiteral("Version %d.%d.%d"), v.major, v.minor, v.release));
  DossierParDefaut();
  nbMain->setCurrentIndex(kIntroduction);
  MajBoutons();
}

// The start folder is the registry's saved path, or else a subfolder of the documents folder. If
// the chosen path is not an existing directory, the documents folder itself is used. That fallback
// covers a saved path that no longer exists as well.
void TfMain::DossierParDefaut() {
  QString folder = LitRegistre(QString::fromLatin1(kCleTallvikExpress),
                               QStringLiteral("DefaultFolderPath"), QString())
                       .trimmed();
  if (folder.isEmpty()) folder = dossier_personnel() + QStringLiteral("/Tallvik Express");
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = dossier_personnel();
  scbRepDossiers->SetPath(folder);
  ChargeDossiers(folder);
}

// Clearing also drops the selection, so callers run MajBoutons afterwards to disable Suivant.
// Every item shares the ilIcones icon.
void TfMain::ChargeDossiers(const QString& folder) {
  lvDossiers->clear();
  QStringList names;
  ListeDossiers(folder, names);
  for (const QString& name : names) new QListWidgetItem(ilIcones, name, lvDossiers);
}

// On the last page Suivant reads Terminer. On the list page Suivant is enabled only with a
// selection, and on the name page only with non-blank text, so '  ' keeps it disabled.
void TfMain::MajBoutons() {
  const int page = nbMain->currentIndex();
  bSuiv->setText(page == nbMain->count() - 1 ? QStringLiteral("&Terminer")
                                             : QStringLiteral("&Suivant >"));
  bPrec->setEnabled(page > 0);
  switch (page) {
    case kTypeCreation:
      bSuiv->setEnabled(!lvDossiers->selectedItems().isEmpty());
      break;
    case kNomFichier:
      bSuiv->setEnabled(!eNomFic->text().trimmed().isEmpty());
      break;
    default:
      bSuiv->setEnabled(true);
      break;
  }
}

// Leaving the summary page stops its background check so that the check does not write into the
// page later.
void TfMain::bPrecClick() {
  if (nbMain->currentIndex() == kResume) verification_.Stop();
  if (nbMain->currentIndex() > 0) nbMain->setCurrentIndex(nbMain->currentIndex() - 1);
  MajBoutons();
}

void TfMain::bSuivClick() {
  // A refused name throws from VerifieNomFichier, so the page does not move and nothing below
  // runs.
  if (nbMain->currentIndex() == kNomFichier) VerifieNomFichier();
  if (nbMain->currentIndex() < nbMain->count() - 1) {
    nbMain->setCurrentIndex(nbMain->currentIndex() + 1);
    // Only on arriving: after a run the wizard has closed or gone back to the list.
    if (nbMain->currentIndex() == kResume) VerifieDossier();
  } else {
    LanceConversion();
  }
  // Reached on the name page only when arriving from the list page, so any earlier text is
  // replaced. Coming back with bPrec from the summary keeps the typed name.
  if (nbMain->currentIndex() == kNomFichier) ProposeNomFichier();
  MajBoutons();
  if (nbMain->currentIndex() == kTypeCreation) lvDossiers->setFocus();
  if (nbMain->currentIndex() == kNomFichier) eNomFic->setFocus();
}

void TfMain::bAnnulerClick() {
  close();
}

void TfMain::lvDossiersClick() {
  MajBoutons();
}

// A double click acts as Suivant only when Suivant is allowed, that is, with a selection on the
// list page.
void TfMain::lvDossiersDblClick() {
  if (bSuiv->isEnabled()) bSuivClick();
}

void TfMain::eNomFicChange() {
  MajBoutons();
}

void TfMain::scbRepDossiersPropertiesChange() {
  ChargeDossiers(scbRepDossiers->Path());
  MajBoutons();
}

void TfMain::bParcourirClick() {
  // Trimmed first so that the dialog preselects the same name VerifieNomFichier will check.
  eNomFic->setText(eNomFic->text().trimmed());
  QFileDialog sdNomFic(this, QStringLiteral("Nouveau dossier de comptes"));
  sdNomFic.setObjectName(QStringLiteral("sdNomFic"));
  sdNomFic.setOption(QFileDialog::DontUseNativeDialog);
  sdNomFic.setAcceptMode(QFileDialog::AcceptSave);
  sdNomFic.setFileMode(QFileDialog::AnyFile);
  sdNomFic.setNameFilter(QStringLiteral("Dossier BQZ Tallvik (*.tvd)"));
  // A name typed without an extension gets '.tvd' added. A cancelled dialog leaves the field
  // unchanged.
  sdNomFic.setDefaultSuffix(QStringLiteral("tvd"));
  sdNomFic.setLabelText(QFileDialog::LookIn, QStringLiteral("Enregistrer dans :"));
  sdNomFic.setSizeGripEnabled(true);
  if (!eNomFic->text().isEmpty()) sdNomFic.selectFile(eNomFic->text());
  if (dialog_seam().Run(sdNomFic) == QDialog::Accepted && !sdNomFic.selectedFiles().isEmpty()) {
    eNomFic->setText(sdNomFic.selectedFiles().first());
  }
}

void TfMain::ProposeNomFichier() {
  const QList<QListWidgetItem*> selected = lvDossiers->selectedItems();
  const QString caption = selected.isEmpty() ? QString() : selected.first()->text();
  // Found without regard to case in the caption itself, so that the position holds for it.
  const qsizetype at = caption.indexOf(QLatin1String(".tvx"), 0, Qt::CaseInsensitive);
  const QString name = (at >= 0 ? caption.left(at) : QString()) + QStringLiteral(".tvd");

  QString folder =
      LitRegistre(QString::fromLatin1(kCleQzTallvik), QStringLiteral("FolderPath7"), QString())
          .trimmed();
  if (folder.isEmpty()) folder = dossier_personnel() + QStringLiteral("/Mes Tallvik");
  // mkpath also succeeds when the folder already exists. bSuivClick has already moved to the name
  // page when this throws, and its remaining button and focus steps are skipped.
  if (!QDir().mkpath(folder)) {
    ErreurAppli(QStringLiteral("Main"), QStringLiteral("bSuivClick"), 50,
                QStringLiteral("Erreur à la création du répertoire '%s'"), folder);
    throw SilentAbort();
  }
  // For example, '/home/a/docs/' and 'Compte.tvd' give '/home/a/docs/Compte.tvd'.
  eNomFic->setText(sans_delimiteur(folder) + kDelimiter + name);
}

// Puts the user back in the name field and throws, so the checks after the failing one and
// bSuivClick's page change are skipped.
void TfMain::RefuseNomFichier() {
  eNomFic->setFocus();
  throw SilentAbort();
}

// Checks three things in order. The folder part must be an existing directory, the extension must
// be .tvd in any case, and an existing file is replaced only after a Yes. For example,
// '/home/a/x.TVD' passes the extension test, while 'x.tvd' fails the first check.
void TfMain::VerifieNomFichier() {
  const QString name = eNomFic->text().trimmed();
  eNomFic->setText(name);

  // lastIndexOf gives -1 when there is no '/', which leaves folder_part empty. Otherwise
  // folder_part keeps its trailing '/'.
  const QString folder_part = name.left(name.lastIndexOf(kDelimiter) + 1);
  if (folder_part.isEmpty() || !QFileInfo(folder_part).isDir()) {
    MsgErreur(this, windowTitle(), QStringLiteral("Erreur"),
              FormatMsg(QStringLiteral("Le fichier '%s' n'existe pas ou est incorrect. Cliquez "
                                       "sur le bouton 'Parcourir' pour sélectionner un "
                                       "répertoire correct plus facilement"),
                        sans_delimiteur(folder_part)));
    RefuseNomFichier();
  }

  const QString file_part = name.mid(folder_part.size());
  const qsizetype dot = file_part.lastIndexOf(QLatin1Char('.'));
  // The extension starts at the last dot of the file part, so 'a.b.tvd' gives '.tvd' and a name
  // without a dot has none.
  const QString extension = dot >= 0 ? file_part.mid(dot) : QString();
  if (extension.toUpper() != QLatin1String(".TVD")) {
    MsgErreur(this, windowTitle(), QStringLiteral("Fichier incorrect"),
              QStringLiteral("L'extension d'un fichier de dossier de comptes doit "
                             "obligatoirement être '.tvd'."));
    RefuseNomFichier();
  }

  // A directory with that name is not asked about here.
  if (QFileInfo(name).exists() && !QFileInfo(name).isDir()) {
    const QString content = FormatMsg(QStringLiteral("Le nom de fichier '%s' existe déjà."), name) +
                            QStringLiteral("\r\r\nConfirmez-vous son remplacement ?");
    if (MsgQuestion(this, windowTitle(),
                    QStringLiteral("Le fichier existe déjà. Confirmez-vous son remplacement ?"),
                    content) != kIdYes) {
      RefuseNomFichier();
    }
  }
}

// Joins the chooser's folder and the selected caption. With no selection, the result is just the
// folder with a trailing '/'.
QString TfMain::DossierAMigrer() const {
  const QList<QListWidgetItem*> selected = lvDossiers->selectedItems();
  return avec_delimiteur(scbRepDossiers->Path()) +
         (selected.isEmpty() ? QString() : selected.first()->text());
}

void TfMain::VerifieDossier() {
  // Resets the label to the form's font and colour, which AfficheVerification may have made bold
  // red. The callback then fills the page with the result.
  lVerification->setFont(font());
  lVerification->setPalette(palette());
  lVerification->setText(QStringLiteral("Vérification du dossier en cours…"));
  mVerification->clear();
  verification_.Start(DossierAMigrer().toStdString(),
                      [this](const conversion::PreRunCheck& check) { AfficheVerification(check); });
}

// A blocked check shows in bold dark red with its blocker count. Otherwise the label returns to
// the form's text colour. The details box gets the check's text either way.
void TfMain::AfficheVerification(const conversion::PreRunCheck& check) {
  QFont font = lVerification->font();
  font.setBold(check.Blocked());
  lVerification->setFont(font);
  QPalette palette = lVerification->palette();
  palette.setColor(QPalette::WindowText, check.Blocked() ? QColor(0xc0, 0, 0)
                                                         : QWidget::palette().color(QPalette::WindowText));
  lVerification->setPalette(palette);
  lVerification->setText(
      check.Blocked()
          ? QStringLiteral("Attention : %1 problème(s) bloquant(s). La conversion risque "
                           "d'échouer.")
                .arg(check.blockers.size())
          : QStringLiteral("Vérification du dossier : aucun problème bloquant."));
  mVerification->setPlainText(QString::fromStdString(conversion::pre_run_check_text(check)));
}

void TfMain::LanceConversion() {
  // The run must not share the engine with a look still reading.
  verification_.Wait();
  // The wizard stays hidden during the run, and the launcher receives the form itself.
  hide();
  const QString sDossierAMigrer = DossierAMigrer();
  bool bRes = false;
  try {
    bRes = launcher_->Execute(this, sDossierAMigrer, eNomFic->text());
  } catch (...) {
    // A run that broke off must not leave the program running without a window.
    if (!closed_) show();
    throw;
  }
  // Only a successful run offers another folder. A failure or a No closes the wizard, which
  // through FormClosed ends the program.
  if (bRes && MsgQuestion(this, windowTitle(), QStringLiteral("Conversion terminée"),
                          QStringLiteral("La migration de votre dossier est terminée. Voulez-vous "
                                         "migrer un autre dossier ?")) == kIdYes) {
    // show() runs FormShow again, which reloads the default folder and goes to the introduction.
    // The next line then brings the list page forward, and bSuivClick updates the buttons and the
    // focus afterwards.
    show();
    nbMain->setCurrentIndex(kTypeCreation);
  } else {
    close();
  }
}

}  // namespace app
