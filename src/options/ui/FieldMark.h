// The red background of an entry field whose value is missing or cannot be used.
#pragma once

class QLineEdit;

namespace torvelle {

// bad: red with white text; otherwise the field's normal colours again.
void MarkField(QLineEdit& field, bool bad);

} // namespace torvelle
