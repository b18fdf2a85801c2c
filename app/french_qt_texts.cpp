/*
 * Supplies French for the toolkit's built-in strings by a linear search of a fixed table keyed on
 * translation context and English source text. translate compares both keys exactly and returns
 * the French text decoded from UTF-8, or an empty string, which Qt treats as no translation, so
 * the English stays. The disambiguation and plural count are ignored, so one entry serves every
 * variant of a source text. isEmpty answers false so that Qt consults the translator once it is
 * installed.
 */
#include "app/french_qt_texts.h"

#include <cstring>

namespace app {

namespace {

// One table row: the Qt class name used as translation context, the exact English source with its
// '&' shortcut marker and any %1 placeholder, and the French text in UTF-8.
struct Text {
  const char* context;
  const char* source;
  const char* french;
};

// Contexts repeat where Qt asks for the same words from different classes. A source listed under
// one context stays English under another. The '&' markers and %1 placeholders are kept in the
// French so that shortcuts and Qt's arg() substitution still work.
const Text kTexts[] = {
    {"QFileDialog", "Look in:", "Regarder dans :"},
    {"QFileDialog", "File &name:", "&Nom du fichier :"},
    {"QFileDialog", "Files of type:", "Type :"},
    {"QFileDialog", "Directory:", "Répertoire :"},
    {"QFileDialog", "&Save", "&Enregistrer"},
    {"QFileDialog", "&Open", "&Ouvrir"},
    {"QFileDialog", "&Choose", "&Choisir"},
    {"QFileDialog", "Cancel", "Annuler"},
    {"QFileDialog", "Back", "Précédent"},
    {"QFileDialog", "Forward", "Suivant"},
    {"QFileDialog", "Go back", "Revenir en arrière"},
    {"QFileDialog", "Go forward", "Aller en avant"},
    {"QFileDialog", "Parent Directory", "Répertoire parent"},
    {"QFileDialog", "Go to the parent directory", "Aller au répertoire parent"},
    {"QFileDialog", "Create New Folder", "Créer un nouveau dossier"},
    {"QFileDialog", "Create a New Folder", "Créer un nouveau dossier"},
    {"QFileDialog", "List View", "Liste"},
    {"QFileDialog", "Change to list view mode", "Afficher en liste"},
    {"QFileDialog", "Detail View", "Détails"},
    {"QFileDialog", "Change to detail view mode", "Afficher les détails"},
    {"QFileDialog", "Sidebar", "Barre latérale"},
    {"QFileDialog", "New Folder", "Nouveau dossier"},
    {"QFileDialog", "&New Folder", "&Nouveau dossier"},
    {"QFileDialog", "&Rename", "&Renommer"},
    {"QFileDialog", "&Delete", "&Supprimer"},
    {"QFileDialog", "Show &hidden files", "Afficher les fichiers &cachés"},
    {"QFileDialog", "Recent Places", "Emplacements récents"},
    {"QFileDialog", "Directories", "Répertoires"},
    {"QFileDialog", "Save As", "Enregistrer sous"},
    {"QFileDialog", "Open", "Ouvrir"},
    {"QFileDialog", "Find Directory", "Choisir un répertoire"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
     "%1 existe déjà.\nVoulez-vous le remplacer ?"},
    {"QFileDialog", "Are you sure you want to delete '%1'?",
     "Voulez-vous vraiment supprimer '%1' ?"},
    {"QFileDialog", "Directory not found.\nPlease verify the correct directory name was given.",
     "Répertoire introuvable.\nVérifiez le nom du répertoire."},
    {"QFileDialog", "All Files (*)", "Tous les fichiers (*)"},
    {"QFileDialog", "My Computer", "Poste de travail"},
    {"QFileDialog", "Computer", "Ordinateur"},
    {"QFileSystemModel", "Name", "Nom"},
    {"QFileSystemModel", "Size", "Taille"},
    {"QFileSystemModel", "Type", "Type"},
    {"QFileSystemModel", "Kind", "Type"},
    {"QFileSystemModel", "Date Modified", "Modifié le"},
    {"QFileSystemModel", "Folder", "Dossier"},
    {"QFileSystemModel", "Computer", "Ordinateur"},
    {"QFileSystemModel", "My Computer", "Poste de travail"},
    {"QFileSystemModel", "Drive", "Lecteur"},
    {"QFileSystemModel", "Unknown", "Inconnu"},
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "&OK", "&OK"},
    {"QPlatformTheme", "Cancel", "Annuler"},
    {"QPlatformTheme", "&Yes", "&Oui"},
    {"QPlatformTheme", "&No", "&Non"},
    {"QPlatformTheme", "&Save", "&Enregistrer"},
    {"QPlatformTheme", "&Open", "&Ouvrir"},
    {"QPlatformTheme", "Close", "Fermer"},
    {"QLineEdit", "&Undo", "&Annuler"},
    {"QLineEdit", "&Redo", "&Rétablir"},
    {"QLineEdit", "Cu&t", "Co&uper"},
    {"QLineEdit", "&Copy", "&Copier"},
    {"QLineEdit", "&Paste", "Co&ller"},
    {"QLineEdit", "Delete", "Supprimer"},
    {"QLineEdit", "Select All", "Tout sélectionner"},
    {"QWidgetTextControl", "&Undo", "&Annuler"},
    {"QWidgetTextControl", "&Redo", "&Rétablir"},
    {"QWidgetTextControl", "Cu&t", "Co&uper"},
    {"QWidgetTextControl", "&Copy", "&Copier"},
    {"QWidgetTextControl", "&Paste", "Co&ller"},
    {"QWidgetTextControl", "Delete", "Supprimer"},
    {"QWidgetTextControl", "Select All", "Tout sélectionner"},
    {"QWidgetTextControl", "Copy &Link Location", "Copier l'&adresse du lien"},
};

}  // namespace

QString FrenchQtTexts::translate(const char* context, const char* source_text, const char*,
                                 int) const {
  // With a null key strcmp would read through a null pointer, so such calls get no translation.
  if (!context || !source_text) return {};
  for (const Text& t : kTexts) {
    // Both keys must match exactly, case and punctuation included: 'File &name:' does not match
    // 'File name:'.
    if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, source_text) == 0) {
      return QString::fromUtf8(t.french);
    }
  }
  // An empty result lets Qt fall back to another installed translator or to the source text
  // itself.
  return {};
}

}  // namespace app
