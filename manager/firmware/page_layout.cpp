/*
 * Regroups two neighbouring items of a box layout into one nested horizontal row.
 */
#include "manager/firmware/page_layout.h"

#include <QBoxLayout>
#include <QWidget>

namespace zarn::firmware {

void placeBesideItsLabel(QBoxLayout* layout, QWidget* field) {
    const int at = layout->indexOf(field);
    // A field missing from the layout gives index -1 and ends here too.
    if (at < 1 || layout->itemAt(at - 1)->widget() == nullptr)
        return;
    QWidget* label = layout->itemAt(at - 1)->widget();
    layout->removeWidget(label);
    layout->removeWidget(field);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(field, 1);
    layout->insertLayout(at - 1, row);
}

} // namespace zarn::firmware
