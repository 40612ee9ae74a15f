#include "shell/aboutbox.h"

#include "core/bundleinfo.h"
#include "shell/texts.h"
#include "ui/icons.h"

#include <QMessageBox>

namespace brevanto::AboutBox {

void show()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, ShellTexts::aboutBrevanto,
        QStringLiteral("<b>Brevanto</b><br>%1<br><br><small>%2</small>")
            .arg(BundleInfo::version.toHtmlEscaped(), ShellTexts::aboutCredits.toHtmlEscaped()));
    box->setIconPixmap(ui::Icons::appIcon().pixmap(QSize(64, 64)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace brevanto::AboutBox
