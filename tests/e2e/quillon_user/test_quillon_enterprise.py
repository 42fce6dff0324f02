#!/usr/bin/python3
"""Quillon as the user meets it: the enterprise query, registration with the verification code,
the binding list from the tray menu with unbinding, the proxy dialog, and the end through "退出".
Every window is found by its exact title as the window manager shows it."""
from quillon_desktop import (BINDINGS, CLOSE_BUTTON, GRID_ROW, GRID_TOP, INFO_BOX, MAIN_TITLE, MENU_BINDINGS,
                             MENU_EXIT, MENU_HIDE, MENU_PROXY, MENU_SHOW, NSRSBH, PASSWORD_PROMPT, PHONE_COLUMN_X,
                             PROXY, PROXY_CLOSE_BUTTON, PROXY_SAVE_BUTTON, PYTHON, QUERY_BUTTON, REGISTER_BUTTON,
                             REGISTRATION, SKPBH, SYSTEM_BOX, UNBIND_BUTTON, QuillonTest, main, read_ini, wait_until)


class EnterpriseRoad(QuillonTest):
    def grid_row_filled(self, dialog, row):
        top = GRID_TOP + GRID_ROW * (row - 1)
        return self.text_spans(dialog, top + 4, top + GRID_ROW - 4)

    def unbind_row(self, dialog, row):
        self.click(dialog, PHONE_COLUMN_X, GRID_TOP + GRID_ROW * (row - 1) + GRID_ROW // 2)
        self.click(dialog, *UNBIND_BUTTON)
        self.answer_box(INFO_BOX)

    def bound_phones(self):
        return [row[5] for row in self.registrations() if row[0] == "binding"]

    def test_query_register_and_unbind_from_the_tray(self):
        self.start_registration_service()
        self.start_quillon()
        self.assertEqual(self.windows(MAIN_TITLE), [], "Quillon starts in the tray, its window hidden")
        # The first start notes its daily log's day in its settings before its first log line, which
        # its scanner thread writes a moment after the tray icon shows.
        wait_until(self.log_text, "the first start's first daily-log line")
        settings_before = self.file_bytes("iniSys.ini")
        self.show_main_window()
        self.assertEqual(self.file_bytes("iniSys.ini"), settings_before,
                         "the second start must not touch iniSys.ini")

        self.click(self.window, *QUERY_BUTTON)
        self.wait_enterprise_qr()

        self.click(self.window, *REGISTER_BUTTON)
        self.answer_box(INFO_BOX)
        registered = wait_until(lambda: [r for r in self.registrations() if r[0] == "registered"],
                                "the registration in the service")
        # The service accepts only the verification code it expects for this machine.
        self.assertEqual([r[1:3] for r in registered], [(NSRSBH, SKPBH)])
        code = registered[0][3]
        self.assertRegex(code, r"^[0-9A-F]{6}$")

        # Two WeChat users bind the machine by typing its verification code.
        for phone in ("13800000001", "13800000002", "13800000003"):
            self.run_tool([PYTHON, REGISTRATION, "add-binding", "--db", self.db, "--code", code,
                           "--phone", phone, "--kpdm", "001"])

        self.tray_menu(self.icon, MENU_BINDINGS)
        dialog = self.wait_window(BINDINGS)
        wait_until(lambda: self.grid_row_filled(dialog, 3), "the third binding in the grid")
        self.assertEqual(self.grid_row_filled(dialog, 4), [], "three bindings give three rows")

        # The middle row goes, then the row that moved into its place.
        self.unbind_row(dialog, 2)
        self.assertEqual(self.bound_phones(), ["13800000001", "13800000003"])
        self.unbind_row(dialog, 2)
        self.assertEqual(self.bound_phones(), ["13800000001"])
        wait_until(lambda: not self.grid_row_filled(dialog, 2), "the unbound rows to leave the grid")

        self.click(dialog, *CLOSE_BUTTON)
        self.wait_no_window(BINDINGS)

        self.tray_menu(self.icon, MENU_EXIT)
        self.assertEqual(self.quillon.wait_exit(), 0)

    def test_binding_list_of_an_unregistered_machine(self):
        self.start_registration_service()
        self.start_quillon()
        self.show_main_window()
        self.click(self.window, *QUERY_BUTTON)
        self.wait_enterprise_qr()

        self.tray_menu(self.icon, MENU_BINDINGS)
        dialog = self.wait_window(BINDINGS)
        # The machine is not registered: the service answers "404" and the user is told so.
        self.answer_box(INFO_BOX)
        self.assertEqual(self.grid_row_filled(dialog, 1), [])
        self.click(dialog, *CLOSE_BUTTON)
        self.wait_no_window(BINDINGS)
        self.assertEqual(self.registrations(), [])

    def test_password_typed_at_the_prompt_is_kept_protected(self):
        self.set_device(Password="80801234")
        self.start_quillon()
        self.show_main_window()
        self.click(self.window, *QUERY_BUTTON)
        self.answer_box(SYSTEM_BOX)  # the device refused the stored password
        prompt = self.wait_window(PASSWORD_PROMPT)
        self.type_text(prompt, "80801234")
        self.key(prompt, "Return")
        self.wait_enterprise_qr()

        stored = read_ini(self.written_path("iniSys.ini", per_machine=True))["sys"].get("PSW", "")
        self.assertNotEqual(stored, "")
        self.assertNotIn("80801234", stored, "the device password must not be stored in the clear")

        # The next query uses the stored password: no prompt, no message.
        self.click(self.window, *QUERY_BUTTON)
        self.wait_enterprise_qr()
        self.assertEqual(self.windows(SYSTEM_BOX), [])

    def test_window_comes_and_goes_but_only_exit_ends_quillon(self):
        self.start_quillon()
        self.tray_menu(self.icon, MENU_SHOW)
        window = self.wait_window(MAIN_TITLE)
        self.tray_menu(self.icon, MENU_HIDE)
        self.wait_no_window(MAIN_TITLE)
        self.assertTrue(self.quillon.running())
        self.show_main_window()
        self.assertEqual(self.window, window)
        self.tray_menu(self.icon, MENU_EXIT)
        self.assertEqual(self.quillon.wait_exit(), 0)

    def test_bindings_need_the_enterprise_data(self):
        self.set_device(Present="0")
        self.start_quillon()
        self.tray_menu(self.icon, MENU_BINDINGS)
        self.answer_box(SYSTEM_BOX)  # the device's own message: no device
        self.answer_box(INFO_BOX)  # the enterprise data is missing
        self.assertEqual(self.windows(BINDINGS), [])
        self.assertTrue(self.quillon.running())

    def test_proxy_dialog_saves_from_the_tray(self):
        self.start_quillon()
        self.tray_menu(self.icon, MENU_PROXY)
        dialog = self.wait_window(PROXY)
        self.click(dialog, *PROXY_SAVE_BUTTON)
        self.answer_box(INFO_BOX)  # saved
        self.assertEqual(read_ini(self.written_path("iniSys.ini"))["Proxy"], {"UseProxy": "0"})
        self.click(dialog, *PROXY_CLOSE_BUTTON)
        self.wait_no_window(PROXY)
        self.assertTrue(self.quillon.running())


if __name__ == "__main__":
    main()
