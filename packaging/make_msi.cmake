# Builds the MSI from a folder of installed files with wixl, reproducibly.
#
# Run as a script (cmake -D... -P make_msi.cmake) or include()d by the CPack script:
#   ONDAK_MSI_STAGING   the files to install into INSTALLDIR, as laid out there
#   ONDAK_MSI_EXCLUDE   paths below it that are not installed (list; optional)
#   ONDAK_MSI_OUTPUT    the .msi to write
#   ONDAK_MSI_VERSION   x.y.z
#   ONDAK_SOURCE_DATE_EPOCH, ONDAK_PRODUCT, ONDAK_COMPANY, ONDAK_INSTALL_FOLDER
#   ONDAK_MSI_ACTIONS   ondak_msi_actions.dll, the custom actions (msi_actions/)
#   ONDAK_SIGN_CERT, ONDAK_SIGN_KEY, ONDAK_SIGN_TIMESTAMP_URL  (optional, see sign.cmake)
#
# Codes: the UpgradeCode is fixed for the product's life. The ProductCode is a name-based
# (SHA-1) UUID of the version under the UpgradeCode, so each version has its own and the
# same version always the same; each component's GUID is one of its installed path, the
# same in every version. The package code is one of the version and the files' hashes.
# The package's summary times and the cabinet's file times are SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/sign.cmake)

set(ONDAK_MSI_UPGRADE_CODE "E0FC5C66-517B-4B8E-99DB-1DE664829BD5")

foreach(v ONDAK_MSI_STAGING ONDAK_MSI_OUTPUT ONDAK_MSI_VERSION ONDAK_SOURCE_DATE_EPOCH
          ONDAK_PRODUCT ONDAK_COMPANY ONDAK_INSTALL_FOLDER ONDAK_MSI_ACTIONS)
    if("${${v}}" STREQUAL "")
        message(FATAL_ERROR "make_msi: ${v} not set")
    endif()
endforeach()
find_program(ONDAK_WIXL wixl)
find_program(ONDAK_MSIBUILD msibuild)
find_program(ONDAK_MSIINFO msiinfo)
find_program(ONDAK_FAKETIME faketime)
find_program(ONDAK_MSI_PYTHON python3)
if(NOT ONDAK_WIXL OR NOT ONDAK_MSIBUILD OR NOT ONDAK_MSIINFO)
    message(FATAL_ERROR "make_msi: wixl, msibuild and msiinfo (Debian's msitools) are needed")
endif()
if(NOT ONDAK_MSI_PYTHON)
    message(FATAL_ERROR "make_msi: python3 is needed for the MSI's dialogs (msi_ui.py)")
endif()

function(ondak_msi_uuid out name)
    string(UUID id NAMESPACE ${ONDAK_MSI_UPGRADE_CODE} NAME "${name}" TYPE SHA1 UPPER)
    set(${out} ${id} PARENT_SCOPE)
endfunction()

function(ondak_msi_id out prefix path)
    string(MAKE_C_IDENTIFIER "${path}" id)
    string(LENGTH "${id}" n)
    if(n GREATER 60)
        string(SHA1 h "${path}")
        string(SUBSTRING ${h} 0 24 id)
    endif()
    set(${out} "${prefix}${id}" PARENT_SCOPE)
endfunction()

function(ondak_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A copy of the files next to the .wxs (wixl wants Source paths relative to it), every
# file time set to SOURCE_DATE_EPOCH.
get_filename_component(output "${ONDAK_MSI_OUTPUT}" ABSOLUTE)
set(work "${output}.work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/files")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ONDAK_MSI_STAGING}"
     "${ONDAK_MSI_STAGING}/*")
list(SORT files)
if(ONDAK_MSI_EXCLUDE)
    list(REMOVE_ITEM files ${ONDAK_MSI_EXCLUDE})
endif()
set(content "")
set(bytes 0)
foreach(f IN LISTS files)
    get_filename_component(dir "${f}" DIRECTORY)
    file(COPY "${ONDAK_MSI_STAGING}/${f}" DESTINATION "${work}/files/${dir}")
    file(SHA256 "${ONDAK_MSI_STAGING}/${f}" hash)
    string(APPEND content "${hash}  ${f}\n")
    file(SIZE "${ONDAK_MSI_STAGING}/${f}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR ONDAK_MSI_SIZE_KB "(${bytes} + 1023) / 1024")  # the Add/Remove entry's size
file(COPY "${ONDAK_MSI_ACTIONS}" DESTINATION "${work}")
get_filename_component(actions_name "${ONDAK_MSI_ACTIONS}" NAME)
ondak_sign("${work}/${actions_name}")  # the custom actions run as the system: signed too
file(GLOB_RECURSE all LIST_DIRECTORIES true "${work}/files/*" "${work}/*.dll")
execute_process(COMMAND touch -h -d @${ONDAK_SOURCE_DATE_EPOCH} ${all} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "make_msi: could not set the file times in ${work}")
endif()

# The Start-menu entries (for all users: the package is per-machine), each in the
# component of the file it starts, so that an entry comes with its file: a package
# without OndakStageSetup.exe has no entry for it. The command prompt is a console in
# the install folder with stagecheck's help shown.
set(menu "Directory=\"OndakMenuFolder\"")
set(ondak_msi_with_stagecheck.exe
    "<Shortcut Id=\"CommandPrompt\" ${menu} Name=\"Ondak stage command prompt\"
                 Description=\"A command prompt in the driver's folder, with stagecheck's help\"
                 Target=\"[SystemFolder]cmd.exe\" Arguments=\"/k stagecheck.exe --help\"
                 WorkingDirectory=\"INSTALLDIR\"/>")
set(ondak_msi_with_README.txt
    "<Shortcut Id=\"UsersGuide\" ${menu} Name=\"Ondak stage user's guide\"
                 Description=\"Where to start: the documents of the Ondak stage driver\"
                 Target=\"[INSTALLDIR]README.txt\"/>")
# With OndakStageSetup.exe comes the Active Setup entry that applies the machine settings
# in each user's own process at sign-in (accounts made later too): windowless, it waits
# for nothing. Its Version follows the machine settings' number; the engine writes it
# (machine_store.h) and the removal (RemoveMachineSettings) takes the whole entry away.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/OndakIds.cmake)
set(active_setup "Root=\"HKLM\" Key=\"Software\\Microsoft\\Active Setup\\Installed Components\\${ONDAK_ACTIVE_SETUP_ID}\"")
set(ondak_msi_with_OndakStageSetup.exe
    "<Shortcut Id=\"StageSetup\" ${menu} Name=\"Ondak Stage Setup\"
                 Description=\"Find, set up and try the Ondak stage\"
                 Target=\"[INSTALLDIR]OndakStageSetup.exe\" WorkingDirectory=\"INSTALLDIR\"/>
      <RegistryValue Id=\"ActiveSetupName\" ${active_setup} Type=\"string\"
                     Value=\"Ondak stage: the machine settings\"/>
      <RegistryValue Id=\"ActiveSetupStubPath\" ${active_setup} Name=\"StubPath\" Type=\"string\"
                     Value=\"&quot;[INSTALLDIR]OndakStageSetup.exe&quot; --apply-machine-settings\"/>
      <RegistryValue Id=\"ActiveSetupIsInstalled\" ${active_setup} Name=\"IsInstalled\" Type=\"integer\"
                     Value=\"1\"/>")

# The Directory/Component/File elements of one folder below INSTALLDIR, recursively.
set(ONDAK_MSI_COMPONENT_REFS "")
function(ondak_msi_folder out rel indent)
    set(xml "")
    set(subdirs "")
    set(folder_made "")
    foreach(f IN LISTS files)
        get_filename_component(dir "${f}" DIRECTORY)
        if(dir STREQUAL rel)
            get_filename_component(name "${f}" NAME)
            ondak_msi_id(cid "c_" "${f}")
            ondak_msi_id(fid "f_" "${f}")
            ondak_msi_uuid(guid "component:${f}")
            ondak_xml_escape(src "files/${f}")
            string(APPEND xml "${indent}<Component Id=\"${cid}\" Guid=\"${guid}\">\n"
                   "${indent}  <File Id=\"${fid}\" Source=\"${src}\" KeyPath=\"yes\"/>\n")
            if(rel STREQUAL "" AND DEFINED ondak_msi_with_${name})
                string(APPEND xml "${indent}  ${ondak_msi_with_${name}}\n")
            endif()
            # The folder itself in the first component of its files, so that it has a
            # CreateFolder row to give its permissions to (msi_folders.py).
            if(NOT folder_made)
                string(APPEND xml "${indent}  <CreateFolder/>\n")
                set(folder_made 1)
            endif()
            string(APPEND xml "${indent}</Component>\n")
            set(refs "${ONDAK_MSI_COMPONENT_REFS}      <ComponentRef Id=\"${cid}\"/>\n")
            set(ONDAK_MSI_COMPONENT_REFS "${refs}")
        elseif(rel STREQUAL "" AND NOT dir STREQUAL "")
            string(REGEX REPLACE "/.*" "" top "${dir}")
            list(APPEND subdirs "${top}")
        elseif(dir MATCHES "^${rel}/")
            string(LENGTH "${rel}/" n)
            string(SUBSTRING "${dir}" ${n} -1 below)
            string(REGEX REPLACE "/.*" "" top "${below}")
            list(APPEND subdirs "${rel}/${top}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES subdirs)
    # A folder of folders only: a component of its own, for its CreateFolder row.
    if(NOT folder_made AND NOT rel STREQUAL "")
        ondak_msi_id(cid "c_" "${rel}/")
        ondak_msi_uuid(guid "component:folder ${rel}")
        string(APPEND xml "${indent}<Component Id=\"${cid}\" Guid=\"${guid}\">\n"
               "${indent}  <CreateFolder/>\n${indent}</Component>\n")
        set(ONDAK_MSI_COMPONENT_REFS "${ONDAK_MSI_COMPONENT_REFS}      <ComponentRef Id=\"${cid}\"/>\n")
    endif()
    foreach(sub IN LISTS subdirs)
        get_filename_component(name "${sub}" NAME)
        ondak_msi_id(did "d_" "${sub}")
        ondak_xml_escape(xname "${name}")
        ondak_msi_folder(inner "${sub}" "${indent}  ")
        string(APPEND xml "${indent}<Directory Id=\"${did}\" Name=\"${xname}\">\n${inner}"
               "${indent}</Directory>\n")
    endforeach()
    set(${out} "${xml}" PARENT_SCOPE)
    set(ONDAK_MSI_COMPONENT_REFS "${ONDAK_MSI_COMPONENT_REFS}" PARENT_SCOPE)
endfunction()
ondak_msi_folder(ONDAK_MSI_FILES "" "            ")

# The actions before costing, the same in both sequences: the remembered folder unless
# one is given; the same version given another folder refused (the folder given may end
# in a backslash or not, the remembered one does).
set(given "INSTALLDIR AND ONDAK_REMEMBERED_INSTALLDIR AND Installed AND NOT REMOVE~=&quot;ALL&quot;")
set(slash "INSTALLDIR &gt;&gt; &quot;\\&quot;")
set(ONDAK_MSI_BEFORE_COSTING "\
      <Custom Action=\"UseRememberedInstallDir\" Sequence=\"51\">ONDAK_REMEMBERED_INSTALLDIR AND NOT INSTALLDIR</Custom>
      <Custom Action=\"GivenInstallDirAsIs\" Sequence=\"52\">${given} AND ${slash}</Custom>
      <Custom Action=\"GivenInstallDirSlashed\" Sequence=\"53\">${given} AND NOT (${slash})</Custom>
      <Custom Action=\"RefuseSameVersionElsewhere\" Sequence=\"54\">${given} AND NOT (ONDAK_GIVEN_INSTALLDIR ~= ONDAK_REMEMBERED_INSTALLDIR)</Custom>")

# The finish page offers to start Ondak Stage Setup when the package holds it.
set(ONDAK_MSI_STAGE_SETUP "")
list(FIND files "OndakStageSetup.exe" at)
if(at GREATER -1)
    set(ONDAK_MSI_STAGE_SETUP "<Property Id=\"ONDAK_HAS_STAGE_SETUP\" Value=\"1\"/>")
endif()

ondak_msi_uuid(ONDAK_MSI_PRODUCT_CODE "product:${ONDAK_MSI_VERSION}")
ondak_msi_uuid(ONDAK_MSI_REGISTRY_GUID "component:registry InstallDir")
ondak_msi_uuid(ONDAK_MSI_MENU_GUID "component:Start menu folder")
string(SHA256 content_hash "${content}")
ondak_msi_uuid(package_code "package:${ONDAK_MSI_VERSION}:${content_hash}")
set(ONDAK_MSI_REGISTRY_KEY "Software\\${ONDAK_COMPANY}\\${ONDAK_INSTALL_FOLDER}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Ondak.wxs.in "${work}/Ondak.wxs" @ONLY)

# wixl and msibuild stamp the summary with the present time: run them at the source's.
set(ENV{SOURCE_DATE_EPOCH} ${ONDAK_SOURCE_DATE_EPOCH})
string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S" UTC)
set(at "")
if(ONDAK_FAKETIME)
    set(at env TZ=UTC ${ONDAK_FAKETIME} -f "${stamp}")
else()
    message(WARNING "faketime not found: the MSI's summary times are the present time")
endif()
file(REMOVE "${output}")
execute_process(COMMAND ${at} ${ONDAK_WIXL} -o "${output}" Ondak.wxs
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wixl failed:\n${out}")
endif()

# The tables that wixl made and that the scripts below read: msi_ui.py adds to the first
# three (handed over, since msibuild -i replaces a table), msi_folders.py reads the last two.
foreach(t InstallUISequence CustomAction Property File CreateFolder)
    execute_process(COMMAND ${ONDAK_MSIINFO} export "${output}" ${t}
                    OUTPUT_FILE "${work}/${t}.wixl.idt" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "msiinfo export ${t} failed")
    endif()
endforeach()
# The dialogs (msi_ui.py), added as tables.
execute_process(COMMAND ${ONDAK_MSI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/msi_ui.py "${work}/ui"
                        "${work}/InstallUISequence.wixl.idt" "${work}/CustomAction.wixl.idt"
                        "${work}/Property.wixl.idt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msi_ui.py failed:\n${out}")
endif()
# The installed files and folders locked down (msi_folders.py), from the File and
# CreateFolder tables that wixl made.
execute_process(COMMAND ${ONDAK_MSI_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/msi_folders.py "${work}/ui"
                        "${work}/File.wixl.idt" "${work}/CreateFolder.wixl.idt"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msi_folders.py failed:\n${out}")
endif()
file(GLOB ui_tables "${work}/ui/*.idt")
list(SORT ui_tables)
foreach(t IN LISTS ui_tables)
    execute_process(COMMAND ${at} ${ONDAK_MSIBUILD} "${output}" -i "${t}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "msibuild -i ${t} failed:\n${out}")
    endif()
endforeach()
execute_process(COMMAND ${at} ${ONDAK_MSIBUILD} "${output}" -s "${ONDAK_PRODUCT} ${ONDAK_MSI_VERSION}"
                        "${ONDAK_COMPANY}" "Intel;1033" "{${package_code}}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msibuild failed:\n${out}")
endif()
file(REMOVE_RECURSE "${work}")
ondak_sign("${output}")
