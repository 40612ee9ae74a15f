# On-device translation: translator, languages, the window path and the language download window.
find_package(ICU REQUIRED COMPONENTS uc i18n)
target_sources(brevanto_pipeline PRIVATE
  translator.cpp translator.h languages.cpp languages.h windowtranslator.cpp windowtranslator.h
  languagedownloader.cpp languagedownloader.h translationtexts.h)
target_link_libraries(brevanto_pipeline PRIVATE ICU::uc ICU::i18n)
