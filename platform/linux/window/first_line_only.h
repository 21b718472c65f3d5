// A single-line box takes no line break: of a pasted text it keeps what comes
// before the first one, as the other system's single-line edit does (Qt's
// would keep every line, and F1 would then write them all into the list).
#pragma once

#include <QValidator>

class FirstLineOnly : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};
