#pragma once
// What the constructor of every generated form class does.

#include <QSize>
#include <QString>

// Names the form (null: setupUi gives it the name it has in its .ui file), sets
// its modality, builds its widgets and texts, and sizes it to `size` (invalid:
// the size drawn in the .ui file) or its minimum size hint if that is larger.
template <class Form>
void setup_form(Form &form, const char *name, bool modal, QSize size = QSize())
{
    if (name)
        form.setObjectName(QString::fromLatin1(name));
    form.setModal(modal);
    form.setupUi(&form);
    form.languageChange();
    form.resize((size.isValid() ? size : form.size()).expandedTo(form.minimumSizeHint()));
}
