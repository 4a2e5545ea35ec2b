object Form1: TForm1
  Left = 192
  Top = 114
  Width = 870
  Height = 500
  Caption = 'Form1'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object GLPanel1: TGLPanel
    Left = 48
    Top = 40
    Width = 681
    Height = 353
    OnSetup = GLPanel1Setup
    OnRender = GLPanel1Render
    OnResize = GLPanel1Resize
  end
end
