// SPDX-License-Identifier: MIT
// Qt's own texts (message box buttons, file dialogs) in the tools' language.
#pragma once

#include <QTranslator>

#include <memory>
#include <string_view>

namespace velkin {

class QtTranslations {
public:
    // Loads Qt's catalogue for the language ("de", "fr", ...) and installs it in the application,
    // replacing the one installed before; English needs none. Returns whether one is installed.
    bool apply(std::string_view code);

private:
    std::unique_ptr<QTranslator> translator_;
};

}  // namespace velkin
