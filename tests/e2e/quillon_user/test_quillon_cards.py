#!/usr/bin/python3
"""Both A4 cards printed from their preview into PDF files, read back as a customer would:
the texts on the page and the QR code scanned from the printed picture."""
import os

from quillon_desktop import (ACCOUNT_CARD_BUTTON, CARD_BUTTON, NSRMC, NSRSBH, PREVIEW, QUERY_BUTTON, SKPBH,
                             QuillonTest, main, wait_until)

# Captions of the preview's tool bar: 打印 页面设置 放大 缩小 整页 查找 保存 导出PDF 导出PNG 关闭.
TOOL_CAPTIONS = 10
CLOSE_TOOL, EXPORT_PDF_TOOL = 9, 7
TOOL_BAR_TEXT_ROWS = (6, 24)


class PrintedCards(QuillonTest):
    def export_from_preview(self, pdf):
        """In the open preview: "导出PDF", the file name typed into the save dialog, then "关闭"."""
        preview = self.wait_window(PREVIEW)
        tools = wait_until(lambda: self.tool_captions(preview), "the preview's tool bar")
        middle = lambda span: (span[0] + span[1]) // 2  # noqa: E731
        self.click(preview, middle(tools[EXPORT_PDF_TOOL]), sum(TOOL_BAR_TEXT_ROWS) // 2)
        dialog = self.wait_window("保存")
        self.type_text(dialog, pdf)
        self.key(dialog, "Return")
        wait_until(lambda: os.path.exists(pdf) and self.pdf_pages(pdf) == 1, "the exported PDF")
        self.click(preview, middle(tools[CLOSE_TOOL]), sum(TOOL_BAR_TEXT_ROWS) // 2)
        self.wait_no_window(PREVIEW)

    def tool_captions(self, preview):
        spans = self.text_spans(preview, *TOOL_BAR_TEXT_ROWS)
        return spans if len(spans) == TOOL_CAPTIONS else None

    def pdf_pages(self, pdf):
        info = self.run_tool(["pdfinfo", pdf], check=False)
        pages = [line.split()[-1] for line in info.splitlines() if line.startswith("Pages:")]
        return int(pages[0]) if pages else 0

    def page_text(self, pdf):
        return self.run_tool(["pdftotext", "-layout", pdf, "-"])

    def page_size_mm(self, pdf):
        info = self.run_tool(["pdfinfo", pdf])
        size = next(line for line in info.splitlines() if line.startswith("Page size:")).split()
        return round(float(size[2]) * 25.4 / 72), round(float(size[4]) * 25.4 / 72)

    def page_qr(self, pdf):
        prefix = os.path.join(self.root, os.path.basename(pdf))
        self.run_tool(["pdftoppm", "-r", "100", "-png", "-singlefile", pdf, prefix])
        return self.decode_qr(prefix + ".png", scale=100)

    def test_enterprise_card_and_account_card_to_pdf(self):
        self.start_quillon()
        self.show_main_window()
        self.click(self.window, *QUERY_BUTTON)
        self.wait_enterprise_qr()
        self.assertTrue(os.path.exists(self.written_path("SQKP_EWM.BMP")))

        # Saved where the user may write.
        enterprise_pdf = os.path.join(self.env["HOME"], "enterprise-card.pdf")
        self.click(self.window, *CARD_BUTTON)
        self.export_from_preview(enterprise_pdf)
        self.assertEqual(self.page_size_mm(enterprise_pdf), (210, 297))
        text = self.page_text(enterprise_pdf)
        self.assertIn("请先关注官方微信公众号【青禾发票助手】", text)
        self.assertIn("并扫描下方二维码向商家提交开票申请", text)
        self.assertIn(NSRMC, text)
        self.assertEqual(self.page_qr(enterprise_pdf), ["%s^%s^^" % (NSRSBH, SKPBH)])
        # The QR file lives only from the query until the end of the print.
        self.assertFalse(os.path.exists(self.written_path("SQKP_EWM.BMP")))

        # A second print makes the picture again.
        again_pdf = os.path.join(self.env["HOME"], "enterprise-card-again.pdf")
        self.click(self.window, *CARD_BUTTON)
        self.export_from_preview(again_pdf)
        self.assertEqual(self.page_qr(again_pdf), ["%s^%s^^" % (NSRSBH, SKPBH)])

        account_pdf = os.path.join(self.env["HOME"], "account-card.pdf")
        self.click(self.window, *ACCOUNT_CARD_BUTTON)
        self.export_from_preview(account_pdf)
        text = self.page_text(account_pdf)
        self.assertIn("欢迎关注官方微信公众号【青禾发票助手】", text)
        self.assertIn("您开票的好帮手", text)
        self.assertEqual(self.page_qr(account_pdf), [os.environ["QUILLON_GZH_ADDRESS"]])
        self.assertTrue(os.path.exists(self.path("EWM_GZH.jpg")))
        self.assertTrue(self.quillon.running())


if __name__ == "__main__":
    main()
