// Puts the assign, rendering-parameters and colour-table forms, and the element pick, into the
// material editor's table of forms, so that its hub and its commands reach them.
#pragma once

/// Fills the editor's table; call before the editor is first initialised.
void mat_register_editor_subforms();
