object EventsForm: TEventsForm
  Left = 0
  Top = 0
  Width = 400
  Height = 300
  Caption = 'Events'
  Color = clYellow
  OnActivate = FormActivate
  OnClose = FormClose
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  OnDeactivate = FormDeactivate
  OnDestroy = FormDestroy
  OnHide = FormHide
  OnPaint = FormPaint
  OnResize = FormResize
  OnShow = FormShow
  object Panel: TGLPanel
    Left = 20
    Top = 10
    Width = 200
    Height = 100
    OnRender = PanelRender
  end
end
