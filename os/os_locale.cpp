/*
 * Installs a C.UTF-8 ctype locale on the calling thread for the object's lifetime, then restores
 * the previous one and frees the new one.
 */
#include "os/os_locale.h"

#include <locale.h>

os_utf8_ctype_scope::os_utf8_ctype_scope()
    : mine_(reinterpret_cast<void*>(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)))) {
  if (mine_) old_ = reinterpret_cast<void*>(uselocale(reinterpret_cast<locale_t>(mine_)));
}

os_utf8_ctype_scope::~os_utf8_ctype_scope() {
  if (!mine_) return;
  uselocale(reinterpret_cast<locale_t>(old_));
  freelocale(reinterpret_cast<locale_t>(mine_));
}
