/*
 * Installs the menu, text-field and install-plan question hooks, in that order.
 */
#include "ui/widget_hooks.h"

#include "ui/butn_field.h"
#include "ui/hl_questions.h"
#include "ui/mbar.h"

void widgets_install_hooks() {
  mbar_install_hooks();
  BTN_field_install_hooks();
  hl_questions_install();
}
